/*
 * Collects record numbers by skipping through a work area from either end.
 */
#include "support/tag_walk.h"

#include <algorithm>

namespace testsupport {

std::vector<std::uint32_t> walk_order(xbase::WorkArea& a, bool forward) {
  std::vector<std::uint32_t> out;
  if (forward) {
    for (a.go_top(); !a.eof() && out.size() <= 2000; a.skip()) out.push_back(a.recno());
  } else {
    for (a.go_bottom(); !a.bof() && out.size() <= 2000; a.skip(-1)) out.push_back(a.recno());
    // Puts the backward walk top first, so both directions compare equal.
    std::reverse(out.begin(), out.end());
  }
  return out;
}

}  // namespace testsupport
