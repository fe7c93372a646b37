// Stands in for the command interpreter in the tests: called as
// "fake_comspec /c <command>" (the command in one argument or in several), it
// appends "<switch>|<command>" to the file named by FAKE_COMSPEC_RECORD,
// answers the session query with the file named by FAKE_COMSPEC_REPORT
// (nothing when unset), says what it runs on standard error (a hidden window
// must drop that) and ends with the exit code in FAKE_COMSPEC_EXIT (0 when
// unset). A command ending in "> file" or ">> file" that reaches it has its
// output sent there, as the real interpreter does; it ends with 1 when the
// file cannot be written.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/console.h"
#include "platform/shell.h"

namespace {

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string flag = argc > 1 ? argv[1] : "";
  std::string command;
  for (int i = 2; i < argc; ++i) command += (i > 2 ? " " : "") + std::string(argv[i]);

  std::ofstream redirected;
  const auto arrow = command.rfind('>');
  if (arrow != std::string::npos) {
    const bool append = arrow > 0 && command[arrow - 1] == '>';
    redirected.open(trim(command.substr(arrow + 1)), std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    if (!redirected) return 1;
    command = trim(command.substr(0, append ? arrow - 1 : arrow));
  }

  const std::string record = platform::environment_variable("FAKE_COMSPEC_RECORD");
  if (!record.empty()) std::ofstream(record, std::ios::binary | std::ios::app) << flag << '|' << command << '\n';
  platform::error_write("fake interpreter: " + command + "\n");
  const std::string report = platform::environment_variable("FAKE_COMSPEC_REPORT");
  if (command == "Query Session" && !report.empty()) {
    if (redirected.is_open()) {
      redirected << file_text(report);
    } else {
      platform::console_write(file_text(report));
    }
  }
  const std::string code = platform::environment_variable("FAKE_COMSPEC_EXIT");
  return code.empty() ? 0 : std::atoi(code.c_str());
}
