// The movement lines that the movement pass consolidates: the lines of a
// store's se_movnf that pass the copy filter, in the order of the key
// str(pcod,6)+mfges+dtos(mData) (lines of equal key in record order), so that
// a product's lines lie together, its entries before its exits, each group by
// date. They are held in memory, or in the table "tmp\_mov" on disk when the
// memory copy cannot be built or would take more than its bound in bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "xbase/value.h"

namespace stockroll {

// One qualifying line, as the consolidation reads it.
struct MovementLine {
  double product = 0;
  double quantity = 0;
  double counterpart = 0;
  xbase::Date date;
  bool entry = false;  // mfges begins with "E"
  bool exit = false;   // mfges begins with "S"
  char kind = 0;       // first character of mtipoven ("B" stock-taking, "6" transfer)
};

class MovementLines {
 public:
  virtual ~MovementLines() = default;
  // Seeks the first line whose key begins with the product code right-aligned
  // in 6 characters: nothing when there is none; otherwise the lines from
  // there on while their pcod equals `code`. Valid until the next call.
  virtual std::optional<std::span<const MovementLine>> product(double code) = 0;
};

// What the lines held in memory take at most while they are gathered and
// sorted, per line, and the bound on their whole: 200 MB, room for about two
// million lines.
extern const std::size_t kMemoryBytesPerLine;
inline constexpr std::size_t kMemoryLinesBound = 200u << 20;

// Reads the qualifying lines of the table open under "se_movnf" into memory,
// then closes it. Raises an error, leaving the table open, as soon as the
// lines would take more than `bound` bytes (or a key would be longer than
// any the table's fields allow).
std::unique_ptr<MovementLines> lines_in_memory(std::size_t bound = kMemoryLinesBound);

// Copies the qualifying lines of the table open under "se_movnf" into the
// table `path` (replacing it), opens that under "_mov" in se_movnf's place,
// shared, and indexes it on the key.
std::unique_ptr<MovementLines> lines_on_disk(std::string_view path);

}  // namespace stockroll
