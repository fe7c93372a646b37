// stockroll: consolidates the stock and movement balances of every registered
// store into the central table se_prdlj.
#include <exception>
#include <string>

#include "platform/console.h"
#include "xbase/engine.h"
#include "stockroll/stockroll.h"

int main() {
  try {
    stockroll::MAIN();
    return 0;
  } catch (const std::exception& e) {
    // The run ends here: a record left half-written by the failed step must
    // not be stored when the tables are closed at exit.
    xbase::engine().discard_all_pending();
    platform::error_write(std::string("\r\nstockroll: run-time error: ") + e.what() + "\r\n");
    return 1;
  }
}
