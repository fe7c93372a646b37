// Console output as raw bytes: texts are never translated between code pages.
#pragma once

#include <string_view>

namespace platform {

// Writes the bytes as they are to standard output.
void console_write(std::string_view bytes);

// A console line: CR LF, then the text, nothing after it.
void console_line(std::string_view text);

// Writes the bytes as they are to standard error (notices and error reports).
void error_write(std::string_view bytes);

// The report of an error that ends a program's run, on standard error:
// CR LF, "<program>: run-time error: <what>", CR LF.
void report_run_time_error(std::string_view program, std::string_view what);

}  // namespace platform
