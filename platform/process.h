// Other programs started as child processes, and this process's identifier,
// limits and figures. A child is given its arguments, a working directory
// and changes to the inherited environment; its standard output and error go
// to files, are dropped or are shared with this process. It is waited for,
// or ended hard at once (as a task manager ends a program).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Where a child's standard output or error goes.
struct ChildOutput {
  enum class Kind { Drop, Share, File, Append };
  Kind kind = Kind::Drop;
  std::string path;  // native path of the file (File: created or emptied)

  static ChildOutput drop() { return {}; }
  static ChildOutput share() { return {Kind::Share, {}}; }
  static ChildOutput file(std::string native) { return {Kind::File, std::move(native)}; }
  static ChildOutput append(std::string native) { return {Kind::Append, std::move(native)}; }
};

struct ChildSpec {
  std::string program;                   // native path, or a bare name looked up on PATH
  std::vector<std::string> arguments;    // after the program's own name
  std::string working_dir;               // native path; empty: this process's
  std::map<std::string, std::string> set_env;  // added to the environment or replacing a value
  std::vector<std::string> unset_env;          // removed from it
  bool share_input = false;              // this process's standard input; otherwise an empty one
  ChildOutput output;                    // standard output
  ChildOutput error;                     // standard error
};

class ChildProcess {
 public:
  // What wait() gives for a process ended by kill() (or on POSIX by any signal).
  static constexpr int kKilled = -1;

  // Starts the program. Raises platform::Error naming it when it cannot be
  // started, or an output file cannot be opened.
  explicit ChildProcess(const ChildSpec& spec);
  // A child still running and not waited for is ended hard and reaped.
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for its end: its exit code, or kKilled.
  int wait();
  // Waits at most `timeout`; nothing when it is still running then.
  std::optional<int> wait_for(std::chrono::milliseconds timeout);
  // Ends it hard at once (SIGKILL; TerminateProcess), unless it has ended.
  void kill();
  // Leaves it running on its own: nothing waits for it or ends it.
  void detach();

 private:
  std::intptr_t handle_ = 0;  // pid on POSIX, process handle on Windows
  bool running_ = false;
};

// This process's identifier, as the operating system numbers it.
std::uint32_t current_process_id();

// The largest memory this process has held resident so far, in bytes.
std::uint64_t peak_resident_bytes();

// Makes every file this process writes unable to grow past `bytes` (a write
// beyond fails as on a full disk). False when the system has no such limit.
bool limit_file_size(std::uint64_t bytes);

}  // namespace platform
