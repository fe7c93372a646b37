// The qualifying movement lines, in memory or in a table on disk.
#include "stockroll/movement_lines.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "common/business_tables.h"
#include "stockroll/fields.h"
#include "stockroll/report_text.h"
#include "stockroll/tables.h"
#include "xbase/engine.h"

namespace stockroll {
namespace {

using xbase::engine;
using xbase::Value;

const std::vector<std::string> kLineFields = {
    std::string(tables::movnf::PCOD),  std::string(tables::movnf::MFGES),    std::string(tables::movnf::MQUANT),
    std::string(tables::movnf::MDATA), std::string(tables::movnf::MTIPOVEN), std::string(tables::movnf::MCODFORC)};

// Positions of the fields the filter and the consolidation read.
struct LineFields {
  std::size_t product, direction, quantity, date, kind, counterpart;
  explicit LineFields(const xbase::WorkArea& a)
      : product(field_position(a, tables::movnf::PCOD)),
        direction(field_position(a, tables::movnf::MFGES)),
        quantity(field_position(a, tables::movnf::MQUANT)),
        date(field_position(a, tables::movnf::MDATA)),
        kind(field_position(a, tables::movnf::MTIPOVEN)),
        counterpart(field_position(a, tables::movnf::MCODFORC)) {}
};

struct FilterFields {
  std::size_t direction, quantity, kind, order, invoice;
  explicit FilterFields(const xbase::WorkArea& a)
      : direction(field_position(a, tables::movnf::MFGES)),
        quantity(field_position(a, tables::movnf::MQUANT)),
        kind(field_position(a, tables::movnf::MTIPOVEN)),
        order(field_position(a, tables::movnf::FNUMPED)),
        invoice(field_position(a, tables::movnf::MFNUM)) {}
};

// The copy filter: entries and exits with a positive quantity, stock-taking
// lines always, other lines only with an order and an invoice number, never
// "C" lines nor deleted rows.
bool qualifies(const xbase::WorkArea& mov, const FilterFields& f) {
  const Value direction = mov.get(f.direction);
  if (direction.text().empty() || std::string_view("SE").find(direction.text()) == std::string_view::npos) {
    return false;
  }
  if (!(mov.get(f.quantity).num() > 0)) return false;
  const Value kind = mov.get(f.kind);
  if (!begins(kind.text(), "B") &&
      (begins(kind.text(), "C") || !(mov.get(f.order).num() > 0) || mov.get(f.invoice).num() == 0)) {
    return false;
  }
  return !mov.deleted();
}

MovementLine read_line(const xbase::WorkArea& a, const LineFields& f, const std::string& direction,
                       const std::string& kind) {
  MovementLine line;
  line.product = a.get(f.product).num();
  line.quantity = a.get(f.quantity).num();
  line.counterpart = a.get(f.counterpart).num();
  line.date = a.get(f.date).date();
  line.entry = begins(direction, "E");
  line.exit = begins(direction, "S");
  line.kind = kind.empty() ? '\0' : kind[0];
  return line;
}

// A line's key text, str(pcod,6)+mfges+dtos(mData), padded with NULs to a
// fixed width (keys hold no NUL, so the padded keys sort as the texts), and
// the line's place among the qualifying lines, so that lines of equal key
// keep their record order, as in an index.
struct LineKey {
  // 6, a direction of at most 2 ("S", "E" or "SE" qualify) and a date's
  // text: 8, or up to 11 for a binary date past the year 9999.
  static constexpr std::size_t kWidth = 20;
  std::array<char, kWidth> text{};
  std::uint32_t position = 0;

  bool starts_with(std::string_view prefix) const {
    return prefix.size() <= kWidth && std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
  }
  friend bool operator<(const LineKey& a, const LineKey& b) {
    const int c = std::memcmp(a.text.data(), b.text.data(), kWidth);
    return c != 0 ? c < 0 : a.position < b.position;
  }
};

// The lines held in memory, sorted by their keys.
class MemoryLines : public MovementLines {
 public:
  std::optional<std::span<const MovementLine>> product(double code) override {
    const std::string prefix = str(code, 6);
    LineKey sought;
    std::memcpy(sought.text.data(), prefix.data(), std::min(prefix.size(), LineKey::kWidth));
    const auto it = std::lower_bound(keys_.begin(), keys_.end(), sought);
    if (it == keys_.end() || !it->starts_with(prefix)) return std::nullopt;
    const auto first = static_cast<std::size_t>(it - keys_.begin());
    std::size_t last = first;
    while (last < lines_.size() && lines_[last].product == code) ++last;
    return std::span<const MovementLine>(lines_.data() + first, last - first);
  }

  std::vector<LineKey> keys_;
  std::vector<MovementLine> lines_;
};

// The lines of "_mov", read a product at a time through its index.
class TableLines : public MovementLines {
 public:
  explicit TableLines(xbase::WorkArea& mov) : mov_(mov), fields_(mov) {}
  std::optional<std::span<const MovementLine>> product(double code) override {
    if (!mov_.seek(Value(str(code, 6)))) return std::nullopt;
    lines_.clear();
    while (!mov_.eof() && mov_.get(fields_.product).num() == code) {
      lines_.push_back(read_line(mov_, fields_, mov_.get(fields_.direction).text(), mov_.get(fields_.kind).text()));
      mov_.skip();
    }
    return std::span<const MovementLine>(lines_);
  }

 private:
  xbase::WorkArea& mov_;
  LineFields fields_;
  std::vector<MovementLine> lines_;
};

}  // namespace

// The keys, the lines as read and the lines in key order.
const std::size_t kMemoryBytesPerLine = sizeof(LineKey) + 2 * sizeof(MovementLine);

std::unique_ptr<MovementLines> lines_in_memory(std::size_t bound) {
  xbase::WorkArea& source = engine().select(names::kMovements);
  const std::size_t most = bound / kMemoryBytesPerLine;
  // Room for every line the bound allows, taken once: the lines never take
  // more than the bound says.
  auto sorted = std::make_unique<MemoryLines>();
  std::vector<MovementLine> lines;
  sorted->keys_.reserve(std::min<std::size_t>(source.rec_count(), most));
  lines.reserve(sorted->keys_.capacity());
  std::vector<LineKey>& keys = sorted->keys_;
  if (source.rec_count() > 0) {
    const FilterFields filter(source);
    const LineFields fields(source);
    for (source.go_top(); !source.eof(); source.skip()) {
      if (!qualifies(source, filter)) continue;
      if (lines.size() == most) {
        throw xbase::Error(xbase::ErrorKind::Io, names::kMovMemory,
                           "the movement lines take more than " + std::to_string(bound) + " bytes in memory");
      }
      const Value direction = source.get(fields.direction);
      const Value kind = source.get(fields.kind);
      const MovementLine line = read_line(source, fields, direction.text(), kind.text());
      const std::string key = str(line.product, 6) + direction.text() + line.date.dtos();
      if (key.size() > LineKey::kWidth) {
        throw xbase::Error(xbase::ErrorKind::Io, names::kMovMemory, "a movement line's key is too long: " + key);
      }
      LineKey& k = keys.emplace_back();
      std::memcpy(k.text.data(), key.data(), key.size());
      k.position = static_cast<std::uint32_t>(lines.size());
      lines.push_back(line);
    }
  }
  engine().close(names::kMovements);

  std::sort(keys.begin(), keys.end());
  sorted->lines_.reserve(keys.size());
  for (const LineKey& key : keys) sorted->lines_.push_back(lines[key.position]);
  return sorted;
}

std::unique_ptr<MovementLines> lines_on_disk(std::string_view path) {
  xbase::WorkArea& source = engine().select(names::kMovements);
  std::optional<FilterFields> filter;  // looked up at the first row
  engine().copy_to(
      source, path,
      [&source, &filter] {
        if (!filter) filter.emplace(source);
        return qualifies(source, *filter);
      },
      kLineFields);
  engine().close(names::kMovements);
  xbase::WorkArea& mov = engine().open(path, names::kMovAlias, false);
  mov.create_tag(names::kMovTag, names::kMovKey);
  mov.set_order(names::kMovTag);
  return std::make_unique<TableLines>(mov);
}

}  // namespace stockroll
