// The running process's identifier, as the operating system numbers it.
#pragma once

#include <cstdint>

namespace platform {

std::uint64_t process_id();

}  // namespace platform
