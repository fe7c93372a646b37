// Children left running on their own, on POSIX: reaped whenever another
// child starts, so that a long-lived process gathers no finished ones.
#pragma once

#include <sys/types.h>

namespace platform::posix {

// Notes a child nothing will wait for.
void reap_later(pid_t pid);
// Reaps the noted children that have ended.
void reap_ended_children();

}  // namespace platform::posix
