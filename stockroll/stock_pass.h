// The stock pass: one store's current stock of every product into the
// central per-product-per-store table se_prdlj.
#pragma once

#include <string_view>

#include "stockroll/run_values.h"

namespace stockroll {

// For each record of store_dir's se_prod: updates the stock of the product's
// se_prdlj row for the current store, or adds the row; ends with the closing
// bookkeeping of the store's se_prod check.
void SINCRONIZASALDOATUAL(const RunValues& run, std::string_view store_dir);

}  // namespace stockroll
