// Changes to the environment through the C library, so that getenv sees
// them, and through the process's own block, which children inherit.
#include "platform/environment.h"

#include <stdlib.h>

#include "platform/windows/wide.h"

namespace platform {

void set_environment_variable(const std::string& name, const std::string& value) {
  ::_putenv_s(name.c_str(), value.c_str());
  ::SetEnvironmentVariableA(name.c_str(), value.c_str());
}

void unset_environment_variable(const std::string& name) {
  ::_putenv_s(name.c_str(), "");
  ::SetEnvironmentVariableA(name.c_str(), nullptr);
}

}  // namespace platform
