// Console output as bytes on the standard handles: WriteFile passes them on
// unchanged, with no code-page translation, unbuffered, so that console text
// and error reports keep their order and nothing is lost at exit.
#include "platform/console.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

// A closed or full standard output is not the run's concern.
void write_handle(DWORD which, std::string_view bytes) {
  const HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    DWORD put = 0;
    if (!::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) || put == 0) return;
    bytes.remove_prefix(put);
  }
}

}  // namespace

void console_write(std::string_view bytes) { write_handle(STD_OUTPUT_HANDLE, bytes); }

void error_write(std::string_view bytes) { write_handle(STD_ERROR_HANDLE, bytes); }

}  // namespace platform
