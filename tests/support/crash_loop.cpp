/*
 * Repeats a job with a simulated crash at each of its writes and requires the same end state every
 * time. A first run under a counting CrashFileSystem gives the number of writes and the reference
 * text. Each later round prepares the files afresh, lets the job die at write n, drops what the
 * process-wide engine still holds, then recovers and repeats the job under a new file system.
 */
#include "support/crash_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>

#include "support/crash_file_system.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"

namespace testsupport {

// Pending changes are discarded before closing, so that close_all does not try to write them out.
void drop_engine_state() {
  xbase::Engine& eng = xbase::engine();
  eng.discard_all_pending();
  try {
    eng.close_all();
  } catch (const std::exception&) {
    // Writes after the crash are lost.
  }
}

namespace {

// Numbers go through std::to_string, so 2.5 becomes "2.500000" and a difference past the sixth
// decimal does not show.
std::string value_text(const xbase::Value& v) {
  switch (v.type()) {
    case xbase::Value::Type::Text: return v.text();
    case xbase::Value::Type::Number: return std::to_string(v.num());
    case xbase::Value::Type::Date: return v.date().dtos();
    case xbase::Value::Type::Logical: return v.logical() ? "T" : "F";
    case xbase::Value::Type::Timestamp:
      return std::to_string(v.timestamp().jdn) + "/" + std::to_string(v.timestamp().ms);
    case xbase::Value::Type::Nil: break;
  }
  return "";
}

}  // namespace

std::uint64_t run_crash_loop(const CrashScenario& s) {
  const auto after_crash = s.after_crash ? s.after_crash : drop_engine_state;
  s.prepare();
  CrashFileSystem counter;
  {
    platform::ScopedFileSystem use(counter);
    s.job();
  }
  const std::uint64_t writes = counter.writes();
  const std::string want = s.state();
  if (s.check) {
    EXPECT_EQ(s.check(), "") << "after an uninterrupted run";
  }
  EXPECT_GT(writes, 0u) << "the job writes nothing";
  // Mode 0 is the plain kill and each higher mode a power cut, so 10 writes with one power cut
  // seed make 20 rounds.
  for (int mode = 0; mode <= s.power_cut_seeds; ++mode) {
    for (std::uint64_t n = 1; n <= writes; ++n) {
      s.prepare();
      // The seed depends on both write and mode, so a failing round can be repeated: write 3 in
      // mode 1 gives 3 * 131 + 1 = 394.
      CrashFileSystem fs({.crash_at = n, .lose_unsynced = mode > 0, .seed = n * 131 + static_cast<std::uint64_t>(mode)});
      {
        platform::ScopedFileSystem use(fs);
        bool failed = false;
        try {
          s.job();
        } catch (const std::exception&) {
          failed = true;
        }
        EXPECT_TRUE(failed && fs.crashed()) << "write " << n << " did not end the job";
        // Runs while the crashed file system is still in use, so writes made on closing go to it
        // and not to the real one.
        after_crash();
      }
      const std::string where = (mode > 0 ? "power cut (seed " + std::to_string(mode) + ") at write " : "kill at write ") +
                                std::to_string(n) + " of " + std::to_string(writes) + ": " + fs.crash_point();
      try {
        CrashFileSystem next;  // the next process (with no crash; fsync is not needed)
        platform::ScopedFileSystem use(next);
        s.recover();
        s.job();
      } catch (const std::exception& e) {
        ADD_FAILURE() << where << ": recovery or the job again failed: " << e.what();
        after_crash();
        continue;
      }
      EXPECT_EQ(s.state(), want) << where;
      if (s.check) {
        EXPECT_EQ(s.check(), "") << where;
      }
      // HasFailure covers the whole running test, so a failure recorded before the loop ends it
      // here too.
      if (::testing::Test::HasFailure()) return writes;  // the first failure tells enough
    }
  }
  return writes;
}

FolderSnapshot::FolderSnapshot(const std::string& dir) : dir_(dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) files_[e.path().filename().string()] = read_file(e.path().string());
}

// Extra entries are removed by name first, then every saved file is rewritten whole, changed or
// not.
void FolderSnapshot::restore() const {
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    if (!files_.count(e.path().filename().string())) std::filesystem::remove(e.path());
  for (const auto& [name, bytes] : files_) write_file(dir_ + "/" + name, bytes);
}

std::string describe_table(const std::string& path) {
  xbase::Engine& eng = xbase::engine();
  const char* alias = "_describe";
  xbase::WorkArea& a = eng.open(path, alias, false);
  std::string out = "records " + std::to_string(a.rec_count()) + "\n";
  for (a.go_top(); !a.eof(); a.skip()) {
    out += std::to_string(a.recno()) + (a.deleted() ? " *" : "  ");
    for (std::size_t i = 0; i < a.field_count(); ++i) out += "|" + value_text(a.get(i));
    out += "\n";
  }
  std::vector<std::string> tags = a.tag_names();
  // Sorted so that the text does not depend on the order in which the tags are stored.
  std::sort(tags.begin(), tags.end());
  for (const std::string& t : tags) {
    out += "tag " + t + " " + a.tag_key_expression(t) + ":";
    a.set_order(t);
    for (a.go_top(); !a.eof(); a.skip()) out += " " + std::to_string(a.recno());
    out += "\n";
  }
  eng.close(alias);
  return out;
}

}  // namespace testsupport
