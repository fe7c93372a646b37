/*
 * Sums a product's movement lines into totals and entry dates, then lays them over a received row.
 * RECALCULALINHADALOJA gets the totals from StoreMovements, which seeks the product's first line
 * and walks on until the code changes, so the controlling tag must keep a product's lines
 * together. MovementTotals needs start before add, since start clears the sums, and apply last.
 */
#include "itemfeed/store_balances.h"

#include <cstdio>
#include <string>

#include "common/business_tables.h"
#include "common/field_position.h"
#include "common/local_time.h"
#include "platform/clock.h"
#include "xbase/engine.h"

namespace itemfeed {

void MovementTotals::start(std::string_view mfges, xbase::Date mdata) {
  // Looks at direction alone, whatever the line's type. No quantity is taken here, because the
  // same line goes through add next.
  first_entry = mfges.starts_with("E") ? mdata : xbase::Date{};
  last_entry = first_entry;
  se = ss = sebal = ssbal = setf = sstf = 0;
}

void MovementTotals::add(std::string_view mfges, std::string_view mtipoven, double mquant,
                         xbase::Date mdata) {
  const bool exit = mfges.starts_with("S");
  if (mtipoven.starts_with("B")) {
    (exit ? ssbal : sebal) += mquant;
  } else if (mtipoven.starts_with("6")) {
    (exit ? sstf : setf) += mquant;
  } else if (exit) {
    ss += mquant;
  } else {
    se += mquant;
    if (!mdata.empty()) {
      if (last_entry.empty() || mdata > last_entry) last_entry = mdata;
      if (first_entry.empty() || mdata < first_entry) first_entry = mdata;
    }
  }
}

void MovementTotals::apply(RecordValues& row, xbase::Timestamp now) const {
  if (!first_entry.empty()) {
    // Dates only widen: with a first entry of 2 March, a received 5 March becomes 2 March, while 1
    // March stays.
    const xbase::Date received = row.at(tables::prdlj::PDATACAD).date();
    if (received.empty() || received > first_entry) row.set(tables::prdlj::PDATACAD, first_entry);
  }
  if (!last_entry.empty()) {
    const xbase::Date received = row.at(tables::prdlj::PDATACOMP).date();
    if (received.empty() || received < last_entry) row.set(tables::prdlj::PDATACOMP, last_entry);
  }
  row.set(tables::prdlj::FDATAREF, now);
  row.set(tables::prdlj::SE, se);
  row.set(tables::prdlj::SS, ss);
  row.set(tables::prdlj::SEBAL, sebal);
  row.set(tables::prdlj::SSBAL, ssbal);
  row.set(tables::prdlj::SETF, setf);
  row.set(tables::prdlj::SSTF, sstf);
}

namespace {

xbase::Timestamp moment_of_recompute() {
  platform::LocalDateTime t = platform::now();
  t.millisecond = 0;
  return common::timestamp_of(t);
}

}  // namespace

std::optional<MovementTotals> StoreMovements::totals(double pcod) {
  // area_ is set last, so a failed lookup is repeated in full at the next call. The pointer is
  // then reused, so the object must not outlive this opening of the table.
  if (area_ == nullptr) {
    xbase::WorkArea* area = xbase::engine().find("se_movnf");
    if (area == nullptr) throw xbase::Error(xbase::ErrorKind::Alias, "se_movnf", "movement table not open");
    pcod_ = common::field_position(*area, tables::movnf::PCOD);
    mfges_ = common::field_position(*area, tables::movnf::MFGES);
    mtipoven_ = common::field_position(*area, tables::movnf::MTIPOVEN);
    mquant_ = common::field_position(*area, tables::movnf::MQUANT);
    mdata_ = common::field_position(*area, tables::movnf::MDATA);
    area_ = area;
  }
  xbase::WorkArea& lines = *area_;
  char key[32];
  // Pads the code to six places on the left: 42 becomes four blanks and "42".
  std::snprintf(key, sizeof key, "%6.0f", pcod);
  if (!lines.seek(xbase::Value(std::string(key)))) return std::nullopt;

  MovementTotals totals;
  totals.start(lines.get(mfges_).text(), lines.get(mdata_).date());
  while (!lines.eof() && lines.get(pcod_).num() == pcod) {
    totals.add(lines.get(mfges_).text(), lines.get(mtipoven_).text(), lines.get(mquant_).num(),
               lines.get(mdata_).date());
    lines.skip(1);
  }
  return totals;
}

void RECALCULALINHADALOJA(StoreMovements& movements, RecordValues& row) {
  if (auto totals = movements.totals(row.at(tables::prdlj::PCOD).num())) totals->apply(row, moment_of_recompute());
}

}  // namespace itemfeed
