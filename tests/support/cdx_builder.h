// Hand-made CDX files in the page layouts other writers use: leaf entries of
// any width and bit split, prefixes shared across trailing pad bytes, extra
// attribute bits, leaves and interior pages of chosen sizes. One tag per
// file, in byte order or in any order the test gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xbase/cdx_page.h"

namespace testsupport {

struct ForeignLeaf {
  int entry_bytes = 3;
  int rec_bits = 16, dup_bits = 4, trail_bits = 4;
  // Shared prefixes may reach into the previous key's trailing pad bytes
  // (ours stop where either key's padding starts).
  bool share_into_padding = false;
};

struct ForeignTag {
  std::string name;        // upper case
  std::string key_expr;
  int key_length = 0;
  std::uint8_t pad = ' ';
  std::vector<xbase::cdx::Entry> entries;  // in the order the tree holds them
  ForeignLeaf leaf;
  std::uint16_t extra_attr = 0;  // attribute bits besides root and leaf, on every page
  int max_leaf_keys = 0;         // 0: as many as fit
  int max_children = 0;          // per interior page; 0: as many as fit
};

// The bytes of a CDX file holding the tag. Leaves are filled left to right
// as far as they go (or max_leaf_keys).
std::string build_foreign_cdx(const ForeignTag& tag);

// A file build_foreign_cdx made, with a collation other than byte order
// named in its tag's header (`name`: at most 5 bytes).
std::string with_collation(std::string cdx, const std::string& name);

// A file build_foreign_cdx made, with its tag marked descending.
std::string with_descending_tag(std::string cdx);

// Offsets of the tag's leaves, left to right, in a file build_foreign_cdx made.
std::vector<std::uint32_t> foreign_leaves(const std::string& cdx);

}  // namespace testsupport
