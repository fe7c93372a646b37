// Creating the central's own tables (the store registry, the processing
// log) whole or not at all: built under a name of their own beside their
// place, synced, and moved into place, so that an interrupted creation
// leaves no table (the next run creates it) and never removes one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "xbase/engine.h"

namespace stockroll {

// Creates the table at `path` (a path text ending in ".dbf") with the
// fields and the rows `fill` appends (given the new table, open exclusively
// and selected). A table another run put in its place meanwhile is kept.
void create_whole(const std::string& path, const std::vector<xbase::FieldDef>& fields,
                  const std::function<void(xbase::WorkArea&)>& fill = {});

}  // namespace stockroll
