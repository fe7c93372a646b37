/*
 * Turns a standard exception leaving the entry routine into exit status 1, dropping pending record
 * changes before reporting it.
 */
#include "common/run_program.h"

#include <exception>

#include "platform/console.h"
#include "xbase/engine.h"

namespace common {

int run_program(std::string_view program, void (*entry)()) {
  try {
    entry();
    return 0;
  } catch (const std::exception& e) {
    xbase::engine().discard_all_pending();
    platform::report_run_time_error(program, e.what());
    return 1;
  }
}

}  // namespace common
