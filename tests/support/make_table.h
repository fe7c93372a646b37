// Small tables for tests, written with the engine itself.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "xbase/engine.h"

namespace testsupport {

// One row to write: its field values by name, and whether it is deleted.
struct TableRow {
  std::vector<std::pair<std::string, xbase::Value>> values;
  bool deleted = false;
};

// Creates the table at a native path (replacing one) with the rows given.
// With a tag: the tag is created from `key` first, so the rows go into it as
// they are appended.
void make_table(const std::string& path, const std::vector<xbase::FieldDef>& fields,
                const std::vector<TableRow>& rows, const std::string& tag = {}, const std::string& key = {});

// Adds a tag to an existing table's index.
void add_tag(const std::string& path, const std::string& tag, const std::string& key);

}  // namespace testsupport
