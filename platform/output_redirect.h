// This process's standard output or error sent to a file for a while: what
// any code writes to the stream (through the C library or the console
// routines) lands in the file until the object goes.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class StandardStream { Output = 1, Error = 2 };

class OutputRedirect {
 public:
  // The file (native path) is created or emptied. Raises platform::Error when
  // it cannot be.
  OutputRedirect(StandardStream stream, const std::string& native_path);
  ~OutputRedirect();  // the stream goes where it went before
  OutputRedirect(const OutputRedirect&) = delete;
  OutputRedirect& operator=(const OutputRedirect&) = delete;

 private:
  int stream_;
  int saved_ = -1;            // a copy of the stream's descriptor before
  std::intptr_t saved_handle_ = 0;  // Windows: the stream's handle before
};

}  // namespace platform
