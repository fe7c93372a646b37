#include "platform/fileinfo.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <tuple>

#include "support/process_state.h"
#include "support/temp_dir.h"

namespace {

TEST(FileInfo, SizeAndLocalLastWriteTime) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv root("DRIVE_ROOT", dir.path().c_str());
  testsupport::write_file(dir / "t.dbf", "12345");
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 4;
  tm.tm_mday = 31;
  tm.tm_hour = 23;
  tm.tm_min = 58;
  tm.tm_sec = 7;
  tm.tm_isdst = -1;
  const timespec times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 250000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "t.dbf").c_str(), times, 0), 0);

  const auto info = platform::file_info("c:\\T.DBF");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->size, 5);
  const platform::LocalDateTime& m = info->modified;
  EXPECT_EQ((std::tuple{m.year, m.month, m.day, m.hour, m.minute, m.second, m.millisecond}),
            (std::tuple{2024, 5, 31, 23, 58, 7, 250}));
  EXPECT_FALSE(platform::file_info("c:\\missing.dbf").has_value());
}

}  // namespace
