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

}  // namespace platform
