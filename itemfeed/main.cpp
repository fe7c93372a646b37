// itemfeed: table replication and purchase replication at a store.
#include <exception>
#include <string>

#include "itemfeed/itemfeed.h"
#include "platform/console.h"
#include "xbase/engine.h"

int main() {
  try {
    itemfeed::MAIN();
    return 0;
  } catch (const std::exception& e) {
    // The run ends here: a record left half-written by the failed step must
    // not be stored when the tables are closed at exit.
    xbase::engine().discard_all_pending();
    platform::error_write(std::string("\r\nitemfeed: run-time error: ") + e.what() + "\r\n");
    return 1;
  }
}
