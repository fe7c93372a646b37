// Mending an index file left by an interrupted change: tags whose pages were
// mid-change, or whose keys disagree with the records, are rebuilt from the
// records as they are now (never from saved page images, which would undo
// later changes by other processes). Pages of a replaced tree are left
// unused rather than freed, since they may be linked from anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xbase/cdx_index.h"

namespace xbase::cdx {

struct IndexRepair {
  std::vector<std::string> rebuilt;  // tags rebuilt from the records
  std::vector<std::string> dropped;  // tags whose header was unreadable: out of the directory
  bool free_list_dropped = false;    // the free-page list named pages in use: forgotten
};

// Before the index can be opened: a tag whose header cannot be read is taken
// out of the directory, and a tag whose root page cannot be read gets an
// empty root (which the check below then finds short of keys). Raises
// Error(Damaged) when the directory itself cannot be read.
void mend_tag_roots(const std::string& native_path, IndexRepair& out);

// Checks every tag of a shared-open index against records 1..count (given in
// order by `records`) and rebuilds those that disagree: every record's key
// present once, no key of a record not held, and a sound tree. Tags whose
// expression or collation this engine cannot keep, and tags whose keys
// another program ordered its own way, are left as they are.
void repair_tags(Index& ix, const RecordSource& records, std::uint32_t count, IndexRepair& out);

// "" when the tree under `root` is sound (page marks, sibling links, sorted
// keys, interior entries naming their child's last entry), its entries in
// `leaves`; otherwise the first fault. Pages it visits go into `used`, and a
// page met twice is a fault.
std::string walk_tree(File& f, std::uint32_t root, int key_length, std::uint8_t pad, const std::string& name,
                      std::vector<std::uint32_t>& used, std::vector<Entry>& leaves);

}  // namespace xbase::cdx
