// Reading the fixture manifests: canonical values, and the comparison of an
// open table with what its manifest says it holds.
#pragma once

#include <string>
#include <vector>

#include "json.h"
#include "xbase/engine.h"

namespace testsupport {

// The fixture tree (FIXTURES_DIR) joined with a relative path.
std::string fixture(const std::string& relative);

// Copies a fixture table (`dir/name` + .dbf, and its .fpt and .cdx when
// present; `name` may carry its own extension) into `dest_dir`; gives the
// copied table file's path.
std::string copy_fixture_table(const std::string& dir, const std::string& name, const std::string& dest_dir,
                               bool with_index = true);

// A manifest's canonical value as an engine value for a field of `type`.
xbase::Value canonical_value(const Json& v, char type);
// The engine value in canonical JSON-comparable text (for messages).
std::string describe(const xbase::Value& v);

struct CompareOptions {
  bool header = true;   // record count, lengths, version byte
  bool raw = true;      // record bytes, where the manifest has them
  bool memo_pointers = true;  // memo block numbers inside the raw bytes
};

// Every difference between the table open in `area` and the manifest (at
// most a few dozen, one line each); empty when they agree.
std::vector<std::string> compare_with_manifest(xbase::WorkArea& area, const Json& manifest,
                                               const CompareOptions& options = {});

}  // namespace testsupport
