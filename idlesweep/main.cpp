// idlesweep: resets the disconnected terminal sessions of this machine.
#include <exception>
#include <string>

#include "idlesweep/idlesweep.h"
#include "platform/console.h"

int main() {
  try {
    idlesweep::MAIN();
  } catch (const std::exception& e) {
    platform::error_write(std::string("\r\nidlesweep: run-time error: ") + e.what() + "\r\n");
    return 1;
  }
  return 0;
}
