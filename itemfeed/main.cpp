// itemfeed: table replication and purchase replication at a store.
#include <exception>
#include <string>

#include "itemfeed/itemfeed.h"
#include "platform/console.h"

int main() {
  try {
    itemfeed::MAIN();
    return 0;
  } catch (const std::exception& e) {
    platform::error_write(std::string("\r\nitemfeed: run-time error: ") + e.what() + "\r\n");
    return 1;
  }
}
