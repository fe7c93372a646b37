#include "itemfeed/store_balances.h"

#include <cstdio>
#include <string>

#include "itemfeed/tables.h"
#include "platform/clock.h"
#include "xbase/engine.h"

namespace itemfeed {

void MovementTotals::start(std::string_view mfges, xbase::Date mdata) {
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

void MovementTotals::apply(common::RecordMap& map, xbase::Timestamp now) const {
  if (!first_entry.empty()) {
    const xbase::Date received = map.at(prdlj::PDATACAD).date();
    if (received.empty() || received > first_entry) map.set(prdlj::PDATACAD, first_entry);
  }
  if (!last_entry.empty()) {
    const xbase::Date received = map.at(prdlj::PDATACOMP).date();
    if (received.empty() || received < last_entry) map.set(prdlj::PDATACOMP, last_entry);
  }
  map.set(prdlj::FDATAREF, now);
  map.set(prdlj::SE, se);
  map.set(prdlj::SS, ss);
  map.set(prdlj::SEBAL, sebal);
  map.set(prdlj::SSBAL, ssbal);
  map.set(prdlj::SETF, setf);
  map.set(prdlj::SSTF, sstf);
}

namespace {

xbase::Timestamp moment_of_recompute() {
  const platform::LocalDateTime t = platform::now();
  const xbase::Date day = xbase::Date::from_ymd(t.year, t.month, t.day);
  return xbase::Timestamp{day.jdn, ((t.hour * 60 + t.minute) * 60 + t.second) * 1000};
}

}  // namespace

void RECALCULALINHADALOJA(common::RecordMap& map) {
  xbase::WorkArea* movements = xbase::engine().find("se_movnf");
  if (movements == nullptr) {
    throw xbase::Error(xbase::ErrorKind::Alias, "se_movnf", "movement table not open");
  }
  const double npcod = map.at(prdlj::PCOD).num();
  char key[32];
  std::snprintf(key, sizeof key, "%6.0f", npcod);
  if (!movements->seek(xbase::Value(std::string(key)))) return;

  MovementTotals totals;
  totals.start(movements->get(movnf::MFGES).text(), movements->get(movnf::MDATA).date());
  while (!movements->eof() && movements->get(movnf::PCOD).num() == npcod) {
    totals.add(movements->get(movnf::MFGES).text(), movements->get(movnf::MTIPOVEN).text(),
               movements->get(movnf::MQUANT).num(), movements->get(movnf::MDATA).date());
    movements->skip(1);
  }
  totals.apply(map, moment_of_recompute());
}

}  // namespace itemfeed
