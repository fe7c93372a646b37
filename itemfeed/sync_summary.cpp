/*
 * Formats the counts and elapsed time of a synchronisation as one line of text.
 */
#include "itemfeed/sync_summary.h"

#include "common/common.h"

namespace itemfeed {

std::string format_count(long count) {
  // Both bounds fill eleven characters, as in "999.999.999" and "-99.999.999"; they also keep the
  // negation below from overflowing.
  if (count > 999999999 || count < -99999999) return std::string(11, '*');
  const bool negative = count < 0;
  std::string digits = std::to_string(negative ? -count : count);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // For 1234, three digits remain at i = 1, giving "1.234".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  if (negative) out.insert(out.begin(), '-');
  return out;
}

std::string summary_line(const SyncCounts& counts, double elapsed_seconds) {
  std::string line = " ";
  line += format_count(counts.total);
  line += "regs ";
  line += format_count(counts.added);
  line += "add ";
  line += format_count(counts.updated);
  line += "upd ";
  line += HHMMSS(elapsed_seconds);
  return line;
}

}  // namespace itemfeed
