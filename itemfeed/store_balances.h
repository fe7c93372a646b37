// Recompute of this store's own rows of se_prdlj from the store's live
// se_movnf while table replication copies them: entry, exit, stock-taking
// and transfer totals, first and last entry dates and the moment of the
// recompute. Every movement line of the product counts, deleted ones too.
#pragma once

#include <string_view>

#include "common/record_map.h"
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
  // Writes the totals and dates into a received row's record map: a first
  // entry date replaces an empty or later PDATACAD, a last entry date an
  // empty or earlier PDATACOMP; FDATAREF becomes `now`.
  void apply(common::RecordMap& map, xbase::Timestamp now) const;
};

// Recomputes the row held in `map` (a received se_prdlj row) from the live
// se_movnf, open as `se_movnf` with its tag seim_c controlling. A product
// without movement lines keeps the received values.
void RECALCULALINHADALOJA(common::RecordMap& map);

}  // namespace itemfeed
