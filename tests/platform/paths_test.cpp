/*
 * Checks how Windows paths become native ones. On POSIX the drive letter is dropped, separators
 * are turned and each name is matched against the disk without regard to case; on Windows the
 * spelling stays. The fixture builds a small tree and points DRIVE_ROOT at it, so absolute paths
 * land inside a temporary folder.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"
#include "support/process_state.h"
#include "support/temp_dir.h"

using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

#ifdef _WIN32
// Windows matches names without regard to case itself: a path keeps the
// spelling given, with "\" separators, placed under DRIVE_ROOT when set.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// The native path expected for a Windows path below the drive root `r`:
// `posix` on POSIX, the spelling given on Windows.
std::string expected(const std::string& r, const char* windows, const std::string& posix) {
  // On Windows "c:/vovozi/se_prod.dbf" loses its first two characters, gets "\" separators and is
  // put behind the root; on POSIX the caller's expected path is used as given.
  if (!kWindows) return r + posix;
  std::string rest = windows;
  if (rest.size() >= 2 && rest[1] == ':') rest.erase(0, 2);
  for (char& c : rest) c = c == '/' ? '\\' : c;
  return r + rest;
}

// Holds a tree with both lower-case and mixed-case names, so that a match must take its spelling
// from the disk and not just lower the case of the path.
class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::make_dirs(root_ / "vovozi");
    testsupport::make_dirs(root_ / "Mixed/Case");
    testsupport::write_file(root_ / "vovozi/se_prod.dbf", "x");
    testsupport::write_file(root_ / "Mixed/Case/Se_MovNf.DBF", "x");
  }
  // Declared before drive_root_, whose initializer reads its path; members are also destroyed in
  // reverse order, so the variable is restored before the folder object goes.
  TempDir root_;
  ScopedEnv drive_root_{"DRIVE_ROOT", root_.path().c_str()};
};

TEST_F(PathsTest, MapsWindowsPathsOntoTheDriveRoot) {
  const std::string r = root_.path();
  struct Case {
    const char* windows;
    std::string native;
  } cases[] = {
      {"c:\\vovozi\\se_prod.dbf", "/vovozi/se_prod.dbf"},
      {"\\vovozi\\se_prod.dbf", "/vovozi/se_prod.dbf"},
      {"C:\\VOVOZI\\SE_PROD.DBF", "/vovozi/se_prod.dbf"},
      {"c:/vovozi/se_prod.dbf", "/vovozi/se_prod.dbf"},
      {"\\vovozi\\", "/vovozi/"},
      {"c:\\", "/"},
      {"\\mixed\\case\\se_movnf.dbf", "/Mixed/Case/Se_MovNf.DBF"},
      // Names that do not exist keep the spelling given, below the last match.
      {"\\VOVOZI\\New_Table.DBF", "/vovozi/New_Table.DBF"},
      {"\\Nope\\Sub\\X.dbf", "/Nope/Sub/X.dbf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::native_path(c.windows), expected(r, c.windows, c.native)) << c.windows;
  }
}

TEST_F(PathsTest, RelativePathsResolveInTheWorkingDirectory) {
  testsupport::make_dirs(root_ / "work/FTP/rec");
  testsupport::write_file(root_ / "work/FTP/rec/se_und.dbf", "x");
  testsupport::ScopedCwd cwd(root_ / "work");
  // DRIVE_ROOT is still set here, yet a relative path does not get it in front; the result stays
  // relative to the working directory.
  EXPECT_EQ(platform::native_path("ftp\\rec\\SE_UND.dbf"), kWindows ? "ftp\\rec\\SE_UND.dbf" : "FTP/rec/se_und.dbf");
  EXPECT_EQ(platform::native_path("vemo_getenv.ini"), "vemo_getenv.ini");
  EXPECT_TRUE(platform::exists("ftp\\rec\\se_und.DBF"));
}

TEST(Paths, DriveRootDefaultsToTheFileSystemRoot) {
  ScopedEnv unset("DRIVE_ROOT", nullptr);
  EXPECT_EQ(platform::native_path("c:\\tmp\\"), kWindows ? "c:\\tmp\\" : "/tmp/");
  EXPECT_EQ(platform::native_path("\\"), kWindows ? "\\" : "/");
}

// Two files differing only in case are told apart by exact spelling. "A.DBF" equals neither but
// matches both, so native_path throws, and the message must name both candidates.
TEST_F(PathsTest, ExactSpellingWinsAndTwoOtherCandidatesAreAnError) {
  if (kWindows) GTEST_SKIP() << "a Windows folder cannot hold two names that differ in letter case only";
  testsupport::make_dirs(root_ / "dup");
  testsupport::write_file(root_ / "dup/A.dbf", "1");
  testsupport::write_file(root_ / "dup/a.dbf", "2");
  EXPECT_EQ(platform::native_path("\\dup\\a.dbf"), root_ / "dup/a.dbf");
  EXPECT_EQ(platform::native_path("\\dup\\A.dbf"), root_ / "dup/A.dbf");
  try {
    platform::native_path("\\dup\\A.DBF");
    FAIL() << "an ambiguous name was resolved";
  } catch (const platform::Error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(root_ / "dup/A.dbf"), std::string::npos) << what;
    EXPECT_NE(what.find(root_ / "dup/a.dbf"), std::string::npos) << what;
  }
}

TEST_F(PathsTest, ExistsAndRemoveFile) {
  EXPECT_TRUE(platform::exists("\\VOVOZI\\SE_PROD.DBF"));
  // A folder counts as existing, even with a trailing separator.
  EXPECT_TRUE(platform::exists("\\vovozi\\"));
  EXPECT_FALSE(platform::exists("\\vovozi\\se_movnf.dbf"));
  EXPECT_FALSE(platform::remove_file("\\vovozi\\se_movnf.dbf"));
  // remove_file returns false for a folder, as it does for a missing file, and does not throw.
  EXPECT_FALSE(platform::remove_file("\\vovozi"));
  EXPECT_TRUE(platform::remove_file("\\Vovozi\\SE_prod.dbf"));
  // Looked up in another spelling than the one removed, so the name must be gone from the disk
  // under any case.
  EXPECT_FALSE(platform::exists("\\vovozi\\se_prod.dbf"));
}

TEST(Paths, ExecutablePathIsTheRunningProgram) {
  const std::string exe = platform::executable_path();
  // The path must be absolute: a drive letter and colon on Windows, a leading slash elsewhere.
  EXPECT_TRUE(kWindows ? exe.size() > 2 && exe[1] == ':' : exe.front() == '/') << exe;
  // This ties the test to the program's name; building it into a differently named executable
  // makes it fail.
  EXPECT_NE(exe.find("platform_tests"), std::string::npos) << exe;
}

}  // namespace
