// Crash loops: a job is interrupted at each of its writes in turn, as by a
// kill and as by a power cut (CrashFileSystem), then the next process's
// recovery runs and the job is done again; the files must end as after an
// uninterrupted run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace testsupport {

struct CrashScenario {
  std::function<void()> prepare;  // puts the starting files in place
  std::function<void()> job;      // the work a crash interrupts (redone after recovery)
  // What is left of the killed process is dropped (default: the engine's
  // work areas, their pending changes discarded).
  std::function<void()> after_crash;
  std::function<void()> recover;      // what the next process does first
  std::function<std::string()> state;  // the files' contents as text, compared after each run
  std::function<std::string()> check;  // "" when the files are sound (may be empty)
  int power_cut_seeds = 1;             // power cuts per write, each losing other unsynced writes
};

// What a crashed process leaves of the engine: its pending changes never
// written, its work areas closed without their writes.
void drop_engine_state();

// Runs the loop, reporting each difference as a test failure naming the
// write that crashed. Returns the number of writes of an uninterrupted job.
std::uint64_t run_crash_loop(const CrashScenario& s);

// The files of a folder, to put back as they were.
class FolderSnapshot {
 public:
  explicit FolderSnapshot(const std::string& dir);
  void restore() const;  // rewrites the saved files and removes any other

 private:
  std::string dir_;
  std::map<std::string, std::string> files_;
};

// A table as text: its count, every record (deleted mark, field values,
// memo texts), and for every tag its key expression and records in tag order.
std::string describe_table(const std::string& path);

}  // namespace testsupport
