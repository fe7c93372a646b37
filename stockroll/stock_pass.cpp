// Stock pass over one store's se_prod.
#include "stockroll/stock_pass.h"

#include <string>

#include "common/business_tables.h"
#include "common/common.h"
#include "common/journal.h"
#include "output/output.h"
#include "stockroll/change_check.h"
#include "stockroll/fields.h"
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

// Key texts have room for product codes of six characters and store numbers
// of four; a record whose key cannot be written is left out.
bool fits_key(double code, int store) { return code <= 999999 && code >= -99999 && store <= 9999; }

}  // namespace

void SINCRONIZASALDOATUAL(const RunValues& run, std::string_view store_dir) {
  engine().close_all();
  long updates = 0;
  long additions = 0;
  const xbase::Timestamp stamp = timestamp_of(run.check.file_date, run.check.file_time);

  ABRA("0", run.central, names::kBalances, names::kBalances, names::kBalanceTag, names::kBalanceKey);
  xbase::WorkArea& balances = *engine().current();
  const NumberField balance_stock(balances, tables::prdlj::PEATUAL);
  const std::size_t balance_code = field_position(balances, tables::prdlj::PCOD);
  const std::size_t balance_store = field_position(balances, tables::prdlj::FLOJA);
  const std::size_t balance_first_entry = field_position(balances, tables::prdlj::PDATACAD);
  const std::size_t balance_stamp = field_position(balances, tables::prdlj::FDATAREF);
  const std::string store_key = str(run.store, 4);
  // Should the run die before the balances are synced, the next one mends
  // them and checks the store's products again.
  common::JournalUnit unit(names::kPassUnit, {processing_file_path(store_dir, names::kProducts)});
  const auto before_write = [&] {
    if (!unit.begun()) unit.begin({{balances.path(), balances.rec_count()}});
  };

  const bool opened = open_store_products(run, store_dir);
  xbase::WorkArea& products = *engine().current();
  const std::uint32_t total = products.rec_count();

  ProgressHolder holder;
  OPROGRESSCGI(holder, "Create", "Syncronizando Saldos Lojas... ");
  if (total > 0) {
    const std::size_t product_code = field_position(products, tables::prod::PCOD);
    const std::size_t product_stock = field_position(products, tables::prod::PEATUAL);
    const std::size_t product_first_entry = field_position(products, tables::prod::PDATACAD);
    for (std::uint32_t n = 1; n <= total; ++n) {
      products.go_to(n);
      const double code = products.get(product_code).num();
      const double stock = products.get(product_stock).num();
      if (fits_key(code, run.store)) {
        engine().select(balances);
        if (balances.seek(Value(str(code, 6) + store_key))) {
          if (balance_stock.differs(balances, stock)) {
            ++updates;
            before_write();
            REGLOCK();
            balances.put(balance_stamp, Value(stamp));
            balances.put(balance_stock.position, Value(stock));
          }
        } else {
          ++additions;
          before_write();
          APPENDBLANK();
          balances.put(balance_code, Value(code));
          balances.put(balance_store, Value(run.store));
          balances.put(balance_first_entry, products.get(product_first_entry));
          balances.put(balance_stamp, Value(stamp));
          balances.put(balance_stock.position, Value(stock));
          // Written at once: the append lock, which the store applications
          // wait for, goes with the record's write.
          balances.commit();
        }
        engine().select(products);
      }
      if ((updates > 0 && updates % 50 == 0) || (additions > 0 && additions % 10 == 0)) balances.commit();
      OPROGRESSCGI(holder, "Step", "", n, total);
    }
  }
  engine().close_all();
  unit.end();
  OPROGRESSCGI(holder, "Close");

  const PassCounts counts{static_cast<double>(total), static_cast<double>(additions), static_cast<double>(updates),
                          !opened};
  GRAVADADOSDOULTIMOARQUIVOPROCESSADO(BookkeepingStep::End, {run.store, run.central, store_dir, names::kProducts},
                                      run.check, counts);
}

}  // namespace stockroll
