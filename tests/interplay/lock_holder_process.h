// A running lock_holder (tests/support/lock_holder) spoken to through pipes:
// the Linux build started directly, the Windows build under Wine.
#pragma once

#include <string>
#include <vector>

namespace interplay {

class LockHolderProcess {
 public:
  // Starts `command` (program and arguments) with the extra environment
  // entries ("NAME=value") and waits for its greeting. Raises
  // std::runtime_error when it cannot be started or does not greet.
  LockHolderProcess(const std::vector<std::string>& command, const std::vector<std::string>& env);
  ~LockHolderProcess();  // ends its input and waits for it
  LockHolderProcess(const LockHolderProcess&) = delete;
  LockHolderProcess& operator=(const LockHolderProcess&) = delete;

  // Sends one command line and gives the answer line. Raises
  // std::runtime_error when no answer comes within two minutes.
  std::string ask(const std::string& command);
  const std::string& name() const { return name_; }

 private:
  std::string read_line();

  std::string name_;
  int pid_ = -1, to_ = -1, from_ = -1;
  std::string pending_;
};

// Whether an executable of that name is on PATH.
bool on_path(const std::string& program);

}  // namespace interplay
