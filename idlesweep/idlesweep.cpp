#include "idlesweep/idlesweep.h"

#include <string>

#include "idlesweep/session_report.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "platform/textfile.h"

namespace idlesweep {
namespace {

constexpr int kHiddenWindow = 0;

// The whole report; empty when it is missing or cannot be read.
std::string read_report() {
  try {
    return platform::read_whole_file(platform::native_path(kSessionReport)).value_or(std::string());
  } catch (const platform::Error&) {
    return {};
  }
}

}  // namespace

bool MYRUN(std::string_view command, bool wait) {
  const std::string comspec = platform::environment_variable("COMSPEC");
  if (comspec.empty()) {
    throw platform::Error("COMSPEC is not set: there is no command interpreter to run \"" +
                          std::string(command) + "\"");
  }
  platform::ScriptShell shell;
  const std::string command_line = comspec + " /c " + std::string(command);
  return shell.Run(command_line, kHiddenWindow, wait) == 0;
}

void MAIN() {
  // A report left by an earlier run must not stand in for this run's query.
  platform::remove_file(kSessionReport);
  MYRUN("Query Session > " + std::string(kSessionReport), true);

  for (const std::string& line : report_lines(read_report())) {
    if (is_own_session(line)) continue;
    const std::string CID = session_id(line);
    const std::string CSTATUS = session_state(line);
    // Only a plain positive number goes into the command line.
    if (CSTATUS == "Disco" && is_positive_session_id(CID)) {
      platform::console_line("Reset Session " + CID);
      MYRUN("Reset Session " + CID);
    }
  }
}

}  // namespace idlesweep
