// Environment changes through the C library, which passes them on to the
// process's own environment block (that CreateProcess hands to children).
// Windows keeps no empty variable: an empty value removes the variable.
#include <stdlib.h>

#include "platform/environment.h"

namespace platform {

void set_environment_variable(const std::string& name, const std::string& value) {
  ::_putenv_s(name.c_str(), value.c_str());
}

void unset_environment_variable(const std::string& name) { ::_putenv_s(name.c_str(), ""); }

}  // namespace platform
