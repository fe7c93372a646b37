// The terminal session reset: lists the machine's terminal sessions and
// resets every disconnected one.
#pragma once

#include <string_view>

namespace idlesweep {

// The session report the query writes into the working directory.
inline constexpr std::string_view kSessionReport = "Query_Session.txt";

// Runs the session query, reads its report and resets each disconnected
// session with a positive ID, in report order: a console line
// "Reset Session <id>", then the reset command, not waited for.
void MAIN();

// Hands the command to the command interpreter named by COMSPEC, as
// "<COMSPEC> /c <command>", waiting for it to end when `wait` is set.
// True when the interpreter reports 0. Raises platform::Error when COMSPEC is
// unset or the interpreter cannot be started.
bool MYRUN(std::string_view command, bool wait = false);

}  // namespace idlesweep
