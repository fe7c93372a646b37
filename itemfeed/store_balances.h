// Recompute of this store's own rows of se_prdlj from the store's live
// se_movnf while table replication copies them: entry, exit, stock-taking
// and transfer totals, first and last entry dates and the moment of the
// recompute. Every movement line of the product counts, deleted ones too.
#pragma once

#include <optional>
#include <string_view>

#include "itemfeed/record_values.h"
#include "xbase/value.h"

namespace itemfeed {

// Running totals of one product's movement lines.
struct MovementTotals {
  double se = 0, ss = 0, sebal = 0, ssbal = 0, setf = 0, sstf = 0;
  xbase::Date first_entry;  // empty: not yet set
  xbase::Date last_entry;

  // The product's first line in the tag's order gives the entry dates'
  // starting value when it is an entry ("E").
  void start(std::string_view mfges, xbase::Date mdata);
  // Adds one line: "B" stock-taking, "6" transfer, anything else ordinary,
  // an exit when `mfges` begins with "S" and an entry otherwise. A dated
  // ordinary entry moves the entry dates; an undated one moves neither.
  void add(std::string_view mfges, std::string_view mtipoven, double mquant, xbase::Date mdata);
  // Writes the totals and dates into a received row: a first entry date
  // replaces an empty or later PDATACAD, a last entry date an empty or
  // earlier PDATACOMP; FDATAREF becomes `now`.
  void apply(RecordValues& row, xbase::Timestamp now) const;
};

// The store's live se_movnf, open as `se_movnf` with its tag seim_c
// controlling (whatever its key: the seek value is converted to it).
class StoreMovements {
 public:
  // The totals of a product's lines; nothing when it has none.
  std::optional<MovementTotals> totals(double pcod);

 private:
  xbase::WorkArea* area_ = nullptr;  // found, and its fields placed, at the first use
  std::size_t pcod_ = 0, mfges_ = 0, mtipoven_ = 0, mquant_ = 0, mdata_ = 0;
};

// Recomputes a received se_prdlj row of this store; a product without
// movement lines keeps the received values.
void RECALCULALINHADALOJA(StoreMovements& movements, RecordValues& row);

}  // namespace itemfeed
