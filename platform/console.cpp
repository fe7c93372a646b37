// Console output straight to file descriptors 1 and 2, unbuffered, so that console
// text and error reports keep their order and nothing is lost at exit.
#include "platform/console.h"

#include <string>

#include "platform/textfile.h"

namespace platform {

// A closed or full standard output is not the run's concern.
void console_write(std::string_view bytes) { write_all(1, bytes); }

void error_write(std::string_view bytes) { write_all(2, bytes); }

void console_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line += "\r\n";
  line += text;
  console_write(line);
}

void report_run_time_error(std::string_view program, std::string_view what) {
  std::string report = "\r\n";
  report += program;
  report += ": run-time error: ";
  report += what;
  report += "\r\n";
  error_write(report);
}

}  // namespace platform
