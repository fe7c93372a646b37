// The file seam: the POSIX calls are counted by kind, and the crash file
// system loses the writes a kill or a power cut would lose.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "support/crash_file_system.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/io_counters.h"
#include "support/temp_dir.h"

namespace {

using platform::File;
using testsupport::CrashFileSystem;

void put(File& f, std::uint64_t off, const std::string& s) { f.write_at(off, s.data(), s.size()); }

std::string contents(const std::string& path) { return testsupport::read_file(path); }

TEST(IoCounters, CountEachCallByKind) {
  testsupport::TempDir dir;
  platform::IoCounters before = platform::io_counters();
  {
    File f = File::create(dir / "a");
    put(f, 0, "abcd");
    char buf[4];
    f.read_at(0, buf, 4);
    f.size();
    f.sync();
    ASSERT_TRUE(f.try_flock(true));
    ASSERT_TRUE(f.lock_range(100, 1, true, false));
    f.unlock_range(100, 1);
  }
  platform::IoCounters d = platform::io_counters() - before;
  EXPECT_EQ(d.open, 1u);
  EXPECT_EQ(d.pwrite, 1u);
  EXPECT_EQ(d.pread, 1u);  // one call filled the buffer
  EXPECT_EQ(d.fstat, 1u);
  EXPECT_EQ(d.fsync, 1u);
  EXPECT_EQ(d.flock, 1u);
  EXPECT_EQ(d.lock, 1u);
  EXPECT_EQ(d.unlock, 1u);
  EXPECT_EQ(d.close, 1u);
  EXPECT_EQ(d.total(), 9u);
}

TEST(CrashFileSystem, KillLosesTheCrashingWriteAndEveryLaterOne) {
  testsupport::TempDir dir;
  testsupport::write_file(dir / "a", "........");
  CrashFileSystem fs({.crash_at = 2});
  {
    platform::ScopedFileSystem use(fs);
    File f = File::open_existing(dir / "a");
    put(f, 0, "A");
    EXPECT_THROW(put(f, 1, "B"), platform::Error);
    EXPECT_TRUE(fs.crashed());
    EXPECT_THROW(put(f, 2, "C"), platform::Error);
    EXPECT_THROW(f.truncate(1), platform::Error);
    EXPECT_THROW(f.sync(), platform::Error);
    EXPECT_THROW(File::create(dir / "b"), platform::Error);
    // Reads and locks still work, as recovery's would in the next process.
    char c;
    EXPECT_EQ(f.read_at(0, &c, 1), 1u);
    EXPECT_TRUE(f.lock_range(0, 1, true, false));
  }
  EXPECT_EQ(contents(dir / "a"), "A.......");
  EXPECT_FALSE(platform::native_file_exists(dir / "b"));
  EXPECT_EQ(fs.writes(), 2u);
  EXPECT_NE(fs.crash_point().find("@1 +1"), std::string::npos) << fs.crash_point();
}

TEST(CrashFileSystem, WithoutACrashEveryWriteIsCounted) {
  testsupport::TempDir dir;
  CrashFileSystem fs;
  {
    platform::ScopedFileSystem use(fs);
    File f = File::create(dir / "a");
    put(f, 0, "xy");
    f.truncate(1);
  }
  EXPECT_EQ(fs.writes(), 3u);
  EXPECT_FALSE(fs.crashed());
  EXPECT_EQ(contents(dir / "a"), "x");
}

// A power cut keeps what was synced, and of the later writes some mix.
TEST(CrashFileSystem, PowerCutKeepsSyncedDataAndSomeOfTheRest) {
  // Writes "0000", then a synced write and three unsynced ones before the
  // crash at the fifth call; what the file holds afterwards.
  auto after_power_cut = [](std::uint64_t seed) {
    testsupport::TempDir dir;
    testsupport::write_file(dir / "a", "0000");
    CrashFileSystem fs({.crash_at = 5, .lose_unsynced = true, .seed = seed});
    {
      platform::ScopedFileSystem use(fs);
      File f = File::open_existing(dir / "a");
      put(f, 0, "1");
      f.sync();
      put(f, 1, "2");
      put(f, 4, "ext");  // grows the file
      put(f, 1, "3");
      EXPECT_THROW(put(f, 2, "4"), platform::Error);
    }
    return contents(dir / "a");
  };
  std::set<std::string> outcomes;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    const std::string s = after_power_cut(seed);
    EXPECT_EQ(s[0], '1') << s;
    EXPECT_EQ(s.find('4'), std::string::npos) << s;
    outcomes.insert(s);
    EXPECT_EQ(after_power_cut(seed), s) << "the same seed, another outcome";
  }
  // Each unsynced write was kept in some runs and lost in others: the
  // second byte went back to 0, or held 2 or 3; the file grew or did not.
  const std::set<std::string> possible = {"1000", "1200", "1300", "1000ext", "1200ext", "1300ext"};
  for (const std::string& s : outcomes) EXPECT_TRUE(possible.count(s)) << s;
  EXPECT_EQ(outcomes.size(), possible.size());
}

TEST(CrashFileSystem, PowerCutBringsBackAFileCreatedOverUnsynced) {
  testsupport::TempDir dir;
  testsupport::write_file(dir / "a", "old");
  CrashFileSystem fs({.crash_at = 3, .lose_unsynced = true, .seed = 7, .loss_chance = 1.0});
  {
    platform::ScopedFileSystem use(fs);
    File f = File::create(dir / "a");
    put(f, 0, "new");
    EXPECT_THROW(put(f, 3, "!"), platform::Error);
  }
  EXPECT_EQ(contents(dir / "a"), "old");
}

// A power cut takes back the directory changes made since the directory's
// last sync (a created file, a rename over another file, a removal), and
// keeps them once it was synced; syncing the file itself is not enough.
TEST(CrashFileSystem, PowerCutLosesUnsyncedDirectoryChanges) {
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> change;
    std::string lost, kept;  // the folder's files "name=contents" after the cut
  };
  auto listing = [](const std::string& dir) {
    std::string out;
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    for (const std::string& n : names) out += n + "=" + contents(dir + "/" + n) + " ";
    return out;
  };
  const std::vector<Case> cases = {
      {"create", [](const std::string& dir) {
         File f = File::create(dir + "/b");
         put(f, 0, "new");
         f.sync();
       }, "a=old n=next ", "a=old b=new n=next "},
      {"rename over", [](const std::string& dir) { platform::replace_native_file(dir + "/n", dir + "/a"); },
       "a=old n=next ", "a=next "},
      {"remove", [](const std::string& dir) { platform::remove_native_file(dir + "/a"); }, "a=old n=next ",
       "n=next "},
      {"create, rename into place, remove", [](const std::string& dir) {
         File f = File::create(dir + "/c.new");
         put(f, 0, "c");
         f.sync();
         platform::replace_native_file(dir + "/c.new", dir + "/c");
         platform::remove_native_file(dir + "/n");
       }, "a=old n=next ", "a=old c=c "},
  };
  for (const Case& c : cases) {
    for (const bool synced : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (synced ? ", directory synced" : ""));
      testsupport::TempDir dir, elsewhere;
      testsupport::write_file(dir / "a", "old");
      testsupport::write_file(dir / "n", "next");
      testsupport::write_file(elsewhere / "w", "");
      CrashFileSystem fs({.crash_at = 100, .lose_unsynced = true, .seed = 3, .loss_chance = 1.0});
      {
        platform::ScopedFileSystem use(fs);
        c.change(dir.path());
        if (synced) platform::sync_directory(dir.path());
        File w = File::open_existing(elsewhere / "w");
        while (!fs.crashed()) {  // writes up to the cut
          try {
            put(w, 0, "x");
          } catch (const platform::Error&) {
          }
        }
      }
      EXPECT_EQ(listing(dir.path()), synced ? c.kept : c.lost);
    }
  }
}

}  // namespace
