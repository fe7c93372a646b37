// The fixtures' operation scripts (ops/<name>/script.jsonl): one JSON object
// per line naming an operation on a shared work area, with the recno, EOF and
// found state the reference engine had after it.
#pragma once

#include <string>

namespace testsupport {

// Replays the script of ops/<name> (`ops`) on the tables in `dir`. An
// unknown operation, a refused lock or an append that fails ends the replay
// with a test failure; each state after an operation that differs from the
// script's expectation is a failure of its own.
void replay_ops_script(const std::string& ops, const std::string& dir);

// The name (without extension) of the fixture table in ops/<name>/before
// that has a file of the given extension.
std::string ops_table(const std::string& ops, const std::string& extension);

}  // namespace testsupport
