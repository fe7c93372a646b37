// Stock pass over one store's se_prod.
#include "stockroll/stock_pass.h"

#include <cmath>
#include <string>

#include "common/common.h"
#include "output/output.h"
#include "stockroll/change_check.h"
#include "stockroll/report_text.h"
#include "stockroll/tables.h"
#include "xbase/engine.h"

namespace stockroll {
namespace {

using xbase::engine;
using xbase::Value;

// Opens the store's se_prod under "_prod"; an open refused because another
// program holds the table leaves an empty work area. True when it opened.
bool open_store_products(const RunValues& run, std::string_view store_dir) {
  const std::string path = std::string(store_dir) + names::kProducts + ".dbf";
  try {
    engine().open(path, "_prod", run.store != 1);
    return true;
  } catch (const xbase::Error& e) {
    if (e.kind() != xbase::ErrorKind::SharingViolation) throw;
    engine().open_empty("_prod");
    return false;
  }
}

// Whether two stocks differ once written with the field's decimals.
bool differ(double a, double b, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::llround(a * scale) != std::llround(b * scale);
}

}  // namespace

void SINCRONIZASALDOATUAL(const RunValues& run, std::string_view store_dir) {
  engine().close_all();
  long updates = 0;
  long additions = 0;
  const xbase::Timestamp stamp = timestamp_of(run.file_date, run.file_time);

  ABRA("0", run.central, names::kBalances, names::kBalances, names::kBalanceTag, names::kBalanceKey);
  xbase::WorkArea& balances = *engine().current();
  const int stock_decimals =
      balances.field(static_cast<std::size_t>(balances.field_index(names::kStock))).decimals;

  const bool opened = open_store_products(run, store_dir);
  xbase::WorkArea& products = *engine().current();
  const std::uint32_t total = products.rec_count();

  ProgressHolder holder;
  OPROGRESSCGI(holder, "Create", "Syncronizando Saldos Lojas... ");
  for (std::uint32_t n = 1; n <= total; ++n) {
    products.go_to(n);
    const double code = products.get(names::kProduct).num();
    const double stock = products.get(names::kStock).num();
    // Codes beyond six digits have no room in the key; they are left out.
    if (code <= 999999 && code >= -99999) {
      engine().select(balances);
      if (balances.seek(Value(str(code, 6) + str(run.store, 4)))) {
        if (differ(balances.get(names::kStock).num(), stock, stock_decimals)) {
          ++updates;
          REGLOCK();
          balances.put(names::kStamp, Value(stamp));
          balances.put(names::kStock, Value(stock));
        }
      } else {
        ++additions;
        APPENDBLANK();
        balances.put(names::kProduct, Value(code));
        balances.put(names::kStore, Value(run.store));
        balances.put(names::kFirstEntry, products.get(names::kFirstEntry));
        balances.put(names::kStamp, Value(stamp));
        balances.put(names::kStock, Value(stock));
      }
      if ((updates > 0 && updates % 50 == 0) || (additions > 0 && additions % 10 == 0)) balances.commit();
      engine().select(products);
    }
    OPROGRESSCGI(holder, "Step", "", n, total);
  }
  engine().close_all();
  OPROGRESSCGI(holder, "Close");

  std::uint32_t log_row = run.log_row;
  GRAVADADOSDOULTIMOARQUIVOPROCESSADO("End", run.store, false, run.central, store_dir, names::kProducts,
                                      run.listing, log_row, total, additions, updates, !opened);
}

}  // namespace stockroll
