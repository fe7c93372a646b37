// idlesweep: resets the disconnected terminal sessions of this machine.
#include <exception>

#include "idlesweep/idlesweep.h"
#include "platform/console.h"

int main() {
  try {
    idlesweep::MAIN();
  } catch (const std::exception& e) {
    platform::report_run_time_error("idlesweep", e.what());
    return 1;
  }
  return 0;
}
