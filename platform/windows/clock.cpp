// The local clock of a Windows machine.
#include "platform/clock.h"
#include "platform/windows/wide.h"

namespace platform {

LocalDateTime machine_local_time() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  return LocalDateTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

}  // namespace platform
