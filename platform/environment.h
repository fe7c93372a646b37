// Changes to this process's environment variables (seen by getenv, by
// environment_variable() and by the programs it starts from then on).
#pragma once

#include <string>

namespace platform {

void set_environment_variable(const std::string& name, const std::string& value);
void unset_environment_variable(const std::string& name);

}  // namespace platform
