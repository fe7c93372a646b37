// Capture: the central's movement lines, products, payables and suppliers
// of the selected invoices are copied into temporary tables, each source
// read once in record order.
#include <string>

#include "common/common.h"
#include "itemfeed/purchase_call.h"
#include "itemfeed/purchase_tables.h"
#include "platform/error.h"

namespace purchase {

namespace {

namespace n = names;

// The work area of a source table just opened; an open refused because
// another program holds the table leaves nothing to copy from.
xbase::WorkArea& opened_source(const Call& call, const char* table, const char* alias) {
  xbase::WorkArea& area = xbase::engine().select(alias);
  if (!area.has_table()) {
    throw platform::Error(call.source_dir + table + ": table held exclusively by another program");
  }
  return area;
}

std::string count_text(long count) { return number_label(static_cast<double>(count), 10); }

}  // namespace

void capture_central_rows(Call& call) {
  xbase::Engine& engine = xbase::engine();

  // Movement lines: entries of the selected suppliers, invoices and orders,
  // each number tested against its own set.
  NumberSet products;
  {
    ABRA("0NOIDX", call.source_dir, n::kMovementTable, n::kMovementTable);
    xbase::WorkArea& lines = opened_source(call, n::kMovementTable, n::kMovementTable);
    const int f_type = required_field(lines, n::MTIPOVEN);
    const int f_direction = required_field(lines, n::MFGES);
    const int f_supplier = required_field(lines, n::MCODFORC);
    const int f_invoice = required_field(lines, n::MFNUM);
    const int f_order = required_field(lines, n::FNUMPED);
    const int f_product = required_field(lines, n::PCOD);
    engine.copy_to(lines, n::kTempLines, [&] {
      if (begins_with(lines.get(f_type).text(), "C")) return false;
      if (!begins_with(lines.get(f_direction).text(), "E")) return false;
      if (!call.suppliers.contains(lines.get(f_supplier).num())) return false;
      if (!call.invoices.contains(lines.get(f_invoice).num())) return false;
      if (!call.orders.contains(lines.get(f_order).num())) return false;
      products.add(lines.get(f_product).num());
      ++call.captured_lines;
      return true;
    });
    MSGCGI("Captou " + count_text(call.captured_lines) + " registros em " + call.source_dir +
           "se_movnf");
    engine.close_all();
  }

  // Products of the captured lines (a code the central holds twice is
  // copied twice).
  {
    MSGCGI("Selecionando produtos:");
    ABRA("0NOIDX", call.source_dir, n::kProductTable, n::kProductTable);
    xbase::WorkArea& source = opened_source(call, n::kProductTable, n::kProductTable);
    MSGCGI("Copiando produtos referentes aos " + count_text(call.captured_lines) +
           " itens a entrar...");
    const int f_product = required_field(source, n::PCOD);
    long count = 0;
    engine.copy_to(source, n::kTempProducts, [&] {
      if (!products.contains(source.get(f_product).num())) return false;
      ++count;
      return true;
    });
    MSGCGI("Captou " + count_text(count) + " registros em " + call.source_dir + "se_prod");
    engine.close_all();
  }

  // Payables of the selected suppliers and invoice numbers.
  {
    MSGCGI("Selecionando titulos a pagar...");
    ABRA("0NOIDX", call.source_dir, n::kPayableTable, n::kPayableAlias);
    xbase::WorkArea& source = opened_source(call, n::kPayableTable, n::kPayableAlias);
    const int f_supplier = required_field(source, n::CP_COD_FOR);
    const int f_invoice = required_field(source, n::PFNUM);
    long count = 0;
    engine.copy_to(source, n::kTempPayables, [&] {
      if (!call.suppliers.contains(source.get(f_supplier).num())) return false;
      if (!call.invoices.contains(source.get(f_invoice).num())) return false;
      ++count;
      return true;
    });
    MSGCGI("Captou " + count_text(count) + " registros em " + call.source_dir + "sccpped");
    engine.close_all();
  }

  // Suppliers: the central's code of a supplier is its record number.
  {
    MSGCGI("Selecionando fornecedores...");
    ABRA("0NOIDX", call.source_dir, n::kSupplierTable, n::kSupplierAlias);
    xbase::WorkArea& source = opened_source(call, n::kSupplierTable, n::kSupplierAlias);
    long count = 0;
    engine.copy_to(source, n::kTempSuppliers, [&] {
      if (!call.suppliers.contains(static_cast<double>(source.recno()))) return false;
      ++count;
      return true;
    });
    MSGCGI("Captou " + count_text(count) + " registros em " + call.source_dir + "sccpfor");
  }
}

}  // namespace purchase
