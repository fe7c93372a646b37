#include "itemfeed/product_merge.h"

#include <array>
#include <cstdio>

#include "common/business_tables.h"
#include "common/common.h"
#include "common/field_position.h"
#include "common/run_date.h"
#include "itemfeed/positional_walk.h"
#include "itemfeed/received_records.h"
#include "output/output.h"
#include "xbase/engine.h"

namespace itemfeed {
namespace {

// A product new at the store: no stock yet, registered today.
void give_new_product_defaults(RecordValues& row, xbase::Date today) {
  row.set(tables::prod::PDATABAL, xbase::Date{today.jdn - 1});
  row.set(tables::prod::PDATACAD, today);
  row.set(tables::prod::PEATBAL, 0.0);
  row.set(tables::prod::PEAT_INF, 0.0);
  row.set(tables::prod::PEATUAL, 0.0);
}

// Positions of the destination fields read from an existing product's row,
// found at the first such row (a field the table lacks is an error there).
class StoreFields {
 public:
  xbase::Value get(xbase::WorkArea& dest, std::size_t which) {
    if (!placed_) {
      for (std::size_t i = 0; i < NAMES.size(); ++i) at_[i] = common::field_position(dest, NAMES[i]);
      placed_ = true;
    }
    return dest.get(at_[which]);
  }
  // The store-owned fields first, then the price fields.
  static constexpr std::array<std::string_view, 8> NAMES = {
      tables::prod::PDATABAL, tables::prod::PDATACAD,  tables::prod::PEATBAL,   tables::prod::PEAT_INF,
      tables::prod::PEATUAL,  tables::prod::PFGLPRE,   tables::prod::PVLUVENDA, tables::prod::PDATAALTER};
  static constexpr std::size_t FLAG = 5, PRICE = 6, DATE = 7, STORE_OWNED = 5;

 private:
  bool placed_ = false;
  std::array<std::size_t, 8> at_{};
};

}  // namespace

std::string store_price_field(double store) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "PVND%03lld", static_cast<long long>(store));
  return buf;
}

void apply_store_price_rule(RecordValues& row, const StorePrice& store, std::string_view price_field,
                            bool has_price_field) {
  row.set(tables::prod::PFGLPRE, store.flag);
  if (has_price_field) {
    const xbase::Value own = row.at(price_field);
    if (own.num() > 0) row.set(tables::prod::PVLUVENDA, own);
  } else {
    row.set(tables::prod::PVLUVENDA, store.price);
    row.set(tables::prod::PDATAALTER, store.date);
  }
}

void SYNCSEPROD(DigestTable& digests, common::JournalUnit& unit, std::string_view dest_dir, std::string_view mode,
                bool central_prices, SyncCounts& counts, double store) {
  auto& engine = xbase::engine();
  xbase::WorkArea& received = engine.select("_prod");
  xbase::WorkArea& dest = *engine.find("se_prod");
  const RecordLayout layout = RecordLayout::of(received);
  const RecordWriter writer(layout, dest);
  ReceivedRecords records(received, layout);
  StoreFields store_fields;
  const std::string price_field = store_price_field(store);
  const bool has_price_field = layout.index(price_field) >= 0;
  const xbase::Date today = S_DATUAL();

  counts.total = received.rec_count();
  ProgressHolder progress;
  OPROGRESSCGI(progress, "Create",
               "Atualizando " + std::to_string(counts.total) + " produtos em " +
                   std::string(dest_dir) + "... ");
  // A received row goes to the destination row of its product code.
  const auto merge_row = [&](ReceivedRecords::Record& record, std::uint32_t) {
    RecordValues& row = record.values;
    const bool deleted = record.deleted;
    engine.select(dest);
    if (!dest.seek(row.at(tables::prod::PCOD))) {
      ++counts.added;
      give_new_product_defaults(row, today);
      APPENDBLANK(true);
      writer.write(row, dest);
      if (deleted) dest.delete_record();
    } else {
      ++counts.updated;
      // Lock first, so that the stock and dates carried over are the ones
      // no other program can change until this row is written.
      REGLOCK();
      for (std::size_t i = 0; i < StoreFields::STORE_OWNED; ++i) {
        row.set(StoreFields::NAMES[i], store_fields.get(dest, i));
      }
      const StorePrice own{store_fields.get(dest, StoreFields::FLAG), store_fields.get(dest, StoreFields::PRICE),
                           store_fields.get(dest, StoreFields::DATE)};
      if (own.flag.text().starts_with("N") || !central_prices) {
        apply_store_price_rule(row, own, price_field, has_price_field);
      }
      writer.write(row, dest);
      if (deleted && row.at(tables::prod::PEATUAL).num() <= 0) {
        dest.delete_record();
      } else {
        dest.recall();
      }
    }
  };
  walk_by_position(records, counts.total, dest, digests, unit, mode, progress, [](std::uint32_t) { return false; },
                   merge_row);
}

}  // namespace itemfeed
