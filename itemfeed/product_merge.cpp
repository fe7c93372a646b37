#include "itemfeed/product_merge.h"

#include <cstdio>

#include "common/common.h"
#include "itemfeed/digest_table.h"
#include "itemfeed/record_digest.h"
#include "itemfeed/tables.h"
#include "output/output.h"
#include "xbase/engine.h"

namespace itemfeed {
namespace {

// Fields whose values at a store never come from the central's row.
constexpr std::string_view STORE_OWNED[] = {prod::PDATABAL, prod::PDATACAD, prod::PEATBAL,
                                            prod::PEAT_INF, prod::PEATUAL};

xbase::Value zero() { return xbase::Value(0.0); }

}  // namespace

std::string store_price_field(double store) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "PVND%03lld", static_cast<long long>(store));
  return buf;
}

void apply_store_price_rule(common::RecordMap& map, const common::RecordMap& store_row,
                            std::string_view price_field, bool has_price_field) {
  map.set(prod::PFGLPRE, store_row.at(prod::PFGLPRE));
  if (has_price_field) {
    const xbase::Value& own = map.at(price_field);
    if (own.num() > 0) map.set(prod::PVLUVENDA, own);
  } else {
    map.set(prod::PVLUVENDA, store_row.at(prod::PVLUVENDA));
    map.set(prod::PDATAALTER, store_row.at(prod::PDATAALTER));
  }
}

void SYNCSEPROD(std::string_view dest_dir, std::string_view mode, bool central_prices,
                SyncCounts& counts, double store) {
  auto& engine = xbase::engine();
  xbase::WorkArea& received = engine.select("_prod");
  xbase::WorkArea& dest = *engine.find("se_prod");
  const std::string price_field = store_price_field(store);
  const bool has_price_field = received.field_index(price_field) >= 0;
  const xbase::Date today = S_DATUAL();

  counts.total = received.rec_count();
  ProgressHolder progress;
  OPROGRESSCGI(progress, "Create",
               "Atualizando " + std::to_string(counts.total) + " produtos em " +
                   std::string(dest_dir) + "... ");
  for (long n = 1; n <= counts.total; ++n) {
    engine.select(received);
    received.go_to(static_cast<std::uint32_t>(n));
    common::RecordMap map = SCATTER();
    const bool deleted = received.deleted();
    const RecordChange change =
        REGISTROFOIALTERADO(static_cast<std::uint32_t>(n), render_record_map(map), mode, deleted);
    if (change.write) {
      engine.select(dest);
      if (!dest.seek(map.at(prod::PCOD))) {
        ++counts.added;
        map.set(prod::PDATABAL, xbase::Date{today.jdn - 1});
        map.set(prod::PDATACAD, today);
        map.set(prod::PEATBAL, zero());
        map.set(prod::PEAT_INF, zero());
        map.set(prod::PEATUAL, zero());
        APPENDBLANK(true);
        GATHER(map);
        if (deleted) dest.delete_record();
      } else {
        ++counts.updated;
        // Lock first, so that the stock and dates carried over are the ones
        // no other program can change until this row is written.
        REGLOCK();
        common::RecordMap store_row;
        for (std::string_view field : STORE_OWNED) store_row.set(field, dest.get(field));
        for (std::string_view field : {prod::PFGLPRE, prod::PVLUVENDA, prod::PDATAALTER}) {
          store_row.set(field, dest.get(field));
        }
        for (std::string_view field : STORE_OWNED) map.set(field, store_row.at(field));
        if (store_row.at(prod::PFGLPRE).text().starts_with("N") || !central_prices) {
          apply_store_price_rule(map, store_row, price_field, has_price_field);
        }
        GATHER(map);
        if (deleted && store_row.at(prod::PEATUAL).num() <= 0) {
          dest.delete_record();
        } else {
          dest.recall();
        }
      }
      dest.commit();
      store_digest(static_cast<std::uint32_t>(n), change.digest);
    }
    OPROGRESSCGI(progress, "Step", "", static_cast<double>(n), static_cast<double>(counts.total));
  }
  OPROGRESSCGI(progress, "Close");
}

}  // namespace itemfeed
