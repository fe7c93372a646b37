// A test that needs a second process starts this test program again in a
// role: a function registered by name and run in the child with text
// arguments, whose result is the child's exit code. The two processes give
// each other cues through files (signal_file, wait_for_file), which work
// alike on every system.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace testsupport {

using RoleArgs = std::vector<std::string>;
using RoleBody = std::function<int(const RoleArgs&)>;

// Registers a role while the program starts, e.g. at namespace scope:
//   const testsupport::ChildRole kHolder("locks.holder", [](const RoleArgs& a) { ... return 0; });
class ChildRole {
 public:
  ChildRole(const std::string& name, RoleBody body);
};

// This test program running a role in a child process (its output and error
// shared with this one). A role that throws ends with exit code 1.
class RoleProcess {
 public:
  RoleProcess(const std::string& role, const RoleArgs& args);

  // Its exit code; platform::ChildProcess::kKilled when it was killed, or
  // when it had not ended after two minutes (it is killed then).
  int wait();
  // Ends it hard at once.
  void kill() { child_.kill(); }

 private:
  platform::ChildProcess child_;
};

// Runs the role the command line names, if it names one: the test programs'
// main calls it first and ends with the exit code it gives.
std::optional<int> run_role_if_asked(int argc, char** argv);

// Creates the file holding `contents`: a cue for the other process. It
// appears whole.
void signal_file(const std::string& path, const std::string& contents = "");
// Waits until the file exists; false when it has not appeared within `limit`.
bool wait_for_file(const std::string& path, std::chrono::milliseconds limit = std::chrono::minutes(1));
// What a cue file says, once it is there and can be read (on Windows the
// rename that made it may still hold it for a moment); nothing after `limit`.
std::optional<std::string> read_signal(const std::string& path,
                                       std::chrono::milliseconds limit = std::chrono::minutes(1));

// Ends this process with a message on standard error, unless destroyed
// within `limit`: a deadlock then ends the test instead of hanging it.
class Deadline {
 public:
  explicit Deadline(std::chrono::seconds limit);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace testsupport
