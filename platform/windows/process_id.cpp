/*
 * Gives the current process's Windows id as a 64-bit number.
 */
#include "platform/process_id.h"
#include "platform/windows/wide.h"

namespace platform {

std::uint64_t process_id() { return ::GetCurrentProcessId(); }

}  // namespace platform
