// Runs a built program and kills it hard after a delay (SIGKILL,
// TerminateProcess), as a store's machine loses a program to a task manager
// or a crash.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace testsupport {

// Starts the program in the working directory with the extra environment
// (its output thrown away) and kills it after `delay`. True when the kill
// ended it, false when it had finished by then.
bool run_program_killed_after(const std::string& binary, const std::string& working_dir,
                              const std::map<std::string, std::string>& env, std::chrono::microseconds delay);

// A program run on a scene once to its end, then on six fresh copies of the
// scene killed at seeded random moments within that run's time and run
// again: each copy must end as the uninterrupted run left its scene. Every
// function takes the root folder of one copy; the program and its working
// folder "work" lie inside it.
struct KilledRuns {
  std::string program;                                                 // the binary's name in the scene
  std::function<void(const std::string&)> prepare;                     // fills an empty root with the scene
  std::function<std::map<std::string, std::string>(const std::string&)> env;
  std::function<std::string(const std::string&)> outcome;              // tables and marks as text
  std::uint32_t seed = 1;

  // Fails the running test when a copy ends otherwise, or when no kill
  // landed before its program had finished.
  void run() const;
};

}  // namespace testsupport
