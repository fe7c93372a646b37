// Integrity check of a table's structural CDX: every tag's tree keeps the
// page invariants (sorted keys, interior entries repeating their child's last
// key, sibling links, root and level marks, leaves at one depth, no page used
// twice or also on the free list), and its keys are exactly those of the
// records (key and FOR expressions evaluated on every record).
#pragma once

#include <string>

namespace testsupport {

// "" when sound, otherwise a description of the first fault found.
std::string check_cdx_integrity(const std::string& dbf_native_path);

}  // namespace testsupport
