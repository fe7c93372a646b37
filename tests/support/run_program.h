// Runs a built program for an end-to-end test: in a given working directory,
// with extra environment variables, capturing standard output and error.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct ProgramResult {
  int exit_code = -1;   // -1 when killed
  std::string out;      // standard output, raw bytes
  std::string err;      // standard error
};

// `env` entries are added to (or, with an empty value and `unset` listed,
// removed from) the inherited environment.
ProgramResult run_program(const std::string& binary, const std::string& working_dir,
                          const std::map<std::string, std::string>& env = {},
                          const std::vector<std::string>& unset = {});

}  // namespace testsupport
