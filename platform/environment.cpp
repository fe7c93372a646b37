// Environment variables through the C library, which holds them in the
// system's single-byte code page on every platform.
#include <cstdlib>

#include "platform/shell.h"

namespace platform {

std::string environment_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? std::string(value) : std::string();
}

}  // namespace platform
