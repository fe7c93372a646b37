// The outermost frame of a program that works on tables.
#pragma once

#include <string_view>

namespace common {

// Runs the program's entry routine and gives the exit status: 0 when it
// returns, 1 when an error ends the run. A record left half-written by the
// failed step is dropped (it must not be stored when the tables are closed
// at exit) and the error is reported on standard error under `program`.
int run_program(std::string_view program, void (*entry)());

}  // namespace common
