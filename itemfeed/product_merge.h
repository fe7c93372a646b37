// The product merge: the central's se_prod, as received, merged by product
// code into the se_prod of one destination directory. New products are
// appended; existing ones take the central's values except their store-owned
// fields (stock, balances, dates) and, under the store price rule, their sale
// price; products the central lacks are left alone.
#pragma once

#include <string>
#include <string_view>

#include "common/journal.h"
#include "itemfeed/digest_table.h"
#include "itemfeed/record_values.h"

namespace itemfeed {

struct SyncCounts {
  long total = 0;
  long added = 0;
  long updated = 0;
};

// Name of this store's own price field in the central's table ("PVND002").
std::string store_price_field(double store);

// A store's own price of a product, as its destination row holds it.
struct StorePrice {
  xbase::Value flag;  // pfglpre
  xbase::Value price; // pvluvenda
  xbase::Value date;  // pdataalter
};

// Gives an existing product the store price rule: the store's flag, and the
// store's own price field when the central's table has one (a value above 0
// becomes the sale price), else the store's sale price and its change date.
void apply_store_price_rule(RecordValues& row, const StorePrice& store, std::string_view price_field,
                            bool has_price_field);

// Merges the received rows whose digest changed. Expects the destination
// open as `se_prod` with tag seip_c controlling and the received table as
// `_prod`. Each row is locked, written, committed and released before the
// next is read, and its digest stored after that. The journal entry `unit`
// is begun before the first write.
void SYNCSEPROD(DigestTable& digests, common::JournalUnit& unit, std::string_view dest_dir, std::string_view mode,
                bool central_prices, SyncCounts& counts, double store);

}  // namespace itemfeed
