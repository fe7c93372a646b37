// Console output straight to file descriptors 1 and 2, unbuffered, so that
// console text and error reports keep their order and nothing is lost at exit.
#include "platform/console.h"
#include "platform/textfile.h"

namespace platform {

// A closed or full standard output is not the run's concern.
void console_write(std::string_view bytes) { write_all(1, bytes); }

void error_write(std::string_view bytes) { write_all(2, bytes); }

}  // namespace platform
