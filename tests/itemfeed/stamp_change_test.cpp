// Change stamps: a received table whose file still matches its stamp is
// skipped; any change of size, date or minute is seen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "itemfeed/change_stamp.h"
#include "support/temp_dir.h"

using itemfeed::stamp_matches;
using itemfeed::stamp_text;

namespace {

platform::FileInfo info(std::int64_t size, int y, int mo, int d, int h, int mi, int s) {
  platform::FileInfo f;
  f.size = size;
  f.modified = platform::LocalDateTime{y, mo, d, h, mi, s, 0};
  return f;
}

TEST(ChangeStamp, TextOfAFile) {
  EXPECT_EQ(stamp_text(info(123456, 2024, 6, 18, 14, 5, 59)), "123456|2024/06/18|14:05");
  EXPECT_EQ(stamp_text(info(0, 2024, 1, 2, 0, 7, 0)), "0|2024/01/02|00:07");
}

TEST(ChangeStamp, WhatMatches) {
  const platform::FileInfo file = info(123456, 2024, 6, 18, 14, 5, 59);
  struct Case {
    std::string stamp;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"123456|2024/06/18|14:05", true},
      {"123456|2024/06/18|14:05\r\n", true},     // line end after the minutes
      {"123456|2024/06/18|14:05|extra", true},   // a fourth piece
      {"123456|2024/06/18|14:05:33", true},      // seconds ignored
      {"123457|2024/06/18|14:05", false},        // size
      {"123456|2024/06/17|14:05", false},        // date
      {"123456|2024/06/18|14:06", false},        // minute
      {"123456|2024/06/18|14:5", false},         // time piece too short
      {"123456|2024/13/18|14:05", false},        // no date
      {"123456|2024/06/18", false},              // two pieces
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(stamp_matches(c.stamp, file), c.matches) << c.stamp;
}

TEST(ChangeStamp, TableChangeTestOnFiles) {
  testsupport::TempDir dir;
  const std::string table = dir / "se_und";
  // A missing table file counts as changed and gets no stamp.
  EXPECT_TRUE(itemfeed::HOUVEMUDANCANOARQUIVO(table));
  EXPECT_FALSE(std::filesystem::exists(table + ".sync"));

  testsupport::write_file(table + ".dbf", "0123456789");
  const auto minute = std::chrono::floor<std::chrono::minutes>(std::filesystem::file_time_type::clock::now());
  std::filesystem::last_write_time(table + ".dbf", minute + std::chrono::seconds(5));
  EXPECT_TRUE(itemfeed::HOUVEMUDANCANOARQUIVO(table));
  ASSERT_TRUE(std::filesystem::exists(table + ".sync"));
  const std::string stamp = testsupport::read_file(table + ".sync");
  EXPECT_TRUE(stamp.starts_with("10|"));
  EXPECT_EQ(stamp.size(), std::string("10|2024/06/18|14:05").size());
  EXPECT_FALSE(itemfeed::HOUVEMUDANCANOARQUIVO(table));

  // Rewritten with the same size in the same minute: unchanged.
  testsupport::write_file(table + ".dbf", "abcdefghij");
  std::filesystem::last_write_time(table + ".dbf", minute + std::chrono::seconds(50));
  EXPECT_FALSE(itemfeed::examine_table(table).changed);
  // Another minute: changed; examine_table itself writes nothing.
  std::filesystem::last_write_time(table + ".dbf", minute + std::chrono::minutes(3));
  EXPECT_TRUE(itemfeed::examine_table(table).changed);
  EXPECT_EQ(testsupport::read_file(table + ".sync"), stamp);

  // The table file removed: changed at every test, stamp left as it was.
  std::filesystem::remove(table + ".dbf");
  EXPECT_TRUE(itemfeed::HOUVEMUDANCANOARQUIVO(table));
  EXPECT_EQ(testsupport::read_file(table + ".sync"), stamp);
}

}  // namespace
