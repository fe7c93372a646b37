/*
 * Gives the running process's pid from getpid, widened to 64 bits.
 */
#include "platform/process_id.h"

#include <unistd.h>

namespace platform {

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace platform
