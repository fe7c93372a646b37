// itemfeed: table replication and purchase replication at a store.
#include "common/run_program.h"
#include "itemfeed/itemfeed.h"

int main() { return common::run_program("itemfeed", itemfeed::MAIN); }
