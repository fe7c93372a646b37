// Console output straight to file descriptors 1 and 2, unbuffered, so that console
// text and error reports keep their order and nothing is lost at exit.
#include "platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {

namespace {

void write_fd(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed or full standard output is not the run's concern
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void console_write(std::string_view bytes) { write_fd(1, bytes); }

void error_write(std::string_view bytes) { write_fd(2, bytes); }

void console_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line += "\r\n";
  line += text;
  console_write(line);
}

}  // namespace platform
