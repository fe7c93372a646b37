// Purchase replication: one call adds to one destination directory the new
// incoming invoices of this store, in three phases (selection, capture,
// confirmation), with deleted records hidden for the length of the call.
#include "itemfeed/purchase.h"

#include "common/inifiles.h"
#include "common/text_reading.h"
#include "itemfeed/purchase_call.h"
#include "itemfeed/purchase_tables.h"
#include "itemfeed/settings.h"
#include "output/output.h"
#include "platform/console.h"
#include "platform/error.h"
#include "xbase/engine.h"

namespace {

constexpr const char* kSourceDir = "c:\\vovozi\\ftp\\rec\\";
constexpr const char* kNoStoreNotice =
    "Antes de efetuar a Replicacao dos XMLs;voce precisa definir a variavel LOJA=? no "
    "vemo_getenv.ini";

// Restores the hide-deleted switch when a phase ends the call by an error.
class HideDeletedGuard {
 public:
  explicit HideDeletedGuard(bool previous) : previous_(previous) {}
  ~HideDeletedGuard() { xbase::engine().set_hide_deleted(previous_); }
  HideDeletedGuard(const HideDeletedGuard&) = delete;
  HideDeletedGuard& operator=(const HideDeletedGuard&) = delete;

 private:
  bool previous_;
};

}  // namespace

bool REPLICARTFS_E_COMPRASXML(std::string_view /*mode*/, std::optional<std::string> source_dir,
                              std::optional<std::string> dest_dir, bool orders_without_key) {
  purchase::Call call;
  const auto prices = XGETENV("REPLICAR_SALDOS_E_PRECOS_GERENCIAIS");
  call.price_setting = prices && purchase::begins_with(*prices, "S");
  call.source_dir = source_dir.value_or(kSourceDir);
  call.dest_dir = dest_dir ? *dest_dir : itemfeed::sped_directory();
  call.orders_without_key = orders_without_key;
  call.store = common::leading_number(XGETENV("LOJA", "0").value_or("0"));

  if (call.store == 0) {
    platform::console_line(kNoStoreNotice);
    return false;
  }

  xbase::Engine& engine = xbase::engine();
  call.previous_hide_deleted = engine.hide_deleted();
  HideDeletedGuard guard(call.previous_hide_deleted);
  engine.set_hide_deleted(true);

  MSGCGI("Abrindo notas de entrada da Loja " + call.store_label());
  purchase::select_invoices(call);
  if (call.selected == 0) {
    purchase::end_call(call);
    return true;
  }
  purchase::capture_central_rows(call);
  purchase::confirm_invoices(call);
  purchase::end_call(call);
  return true;
}

namespace purchase {

void end_call(const Call& call) {
  xbase::Engine& engine = xbase::engine();
  for (const char* table : {names::kTempProducts, names::kTempLines, names::kTempPayables,
                            names::kTempSuppliers, names::kTempInvoices}) {
    engine.drop_table(table);
  }
  engine.set_hide_deleted(call.previous_hide_deleted);
}

}  // namespace purchase
