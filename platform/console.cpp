// Console lines and error reports, written through console_write and
// error_write.
#include "platform/console.h"

#include <string>

namespace platform {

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
