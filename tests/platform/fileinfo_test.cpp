/*
 * Checks that file_info finds a file through its Windows path and reports its size and local
 * modification time, and that a missing file gives an empty result.
 */
#include "platform/fileinfo.h"

#include <gtest/gtest.h>

#include <tuple>

#include "support/process_state.h"
#include "support/temp_dir.h"

namespace {

TEST(FileInfo, SizeAndLocalLastWriteTime) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv root("DRIVE_ROOT", dir.path().c_str());
  testsupport::write_file(dir / "t.dbf", "12345");
  // The odd seconds and 250 milliseconds would expose a time rounded on its way through the file
  // system.
  platform::set_last_write(dir / "t.dbf", {2024, 5, 31, 23, 58, 7, 250});

  const auto info = platform::file_info("c:\\T.DBF");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->size, 5);
  const platform::LocalDateTime& m = info->modified;
  EXPECT_EQ((std::tuple{m.year, m.month, m.day, m.hour, m.minute, m.second, m.millisecond}),
            (std::tuple{2024, 5, 31, 23, 58, 7, 250}));
  EXPECT_FALSE(platform::file_info("c:\\missing.dbf").has_value());
}

}  // namespace
