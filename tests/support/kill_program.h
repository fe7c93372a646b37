// Runs a built program and kills it with SIGKILL after a delay, as a store's
// machine loses a program to a task manager or a crash.
#pragma once

#include <chrono>
#include <map>
#include <string>

namespace testsupport {

// Starts the program in the working directory with the extra environment
// (its output thrown away) and sends it SIGKILL after `delay`. True when the
// signal ended it, false when it had finished by then.
bool run_program_killed_after(const std::string& binary, const std::string& working_dir,
                              const std::map<std::string, std::string>& env, std::chrono::microseconds delay);

}  // namespace testsupport
