// Entry of stockroll: the store registry ve_sync and the run over its stores.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xbase/value.h"

namespace stockroll {

// One registered store: its number and the directory at the central that
// holds its se_prod and se_movnf.
struct Store {
  int number = 0;
  std::string directory;
};

// The run: registry, store list, and per store the checks and passes.
void MAIN();

// Creates ve_sync in `central` with the single row of store 1 when missing.
void ensure_registry(std::string_view central);

// Reads the store list from ve_sync in record order (the first row of each
// positive store number with a directory) and stamps each listed row with
// `start`. A directory that lacks its closing backslash gets one.
std::vector<Store> read_store_list(std::string_view central, xbase::Timestamp start);

}  // namespace stockroll
