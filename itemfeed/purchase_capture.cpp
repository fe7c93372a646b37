// Capture: the central's movement lines, products, payables and suppliers
// of the selected invoices are copied into temporary tables, each source
// read once in record order.
#include <functional>
#include <string>

#include "common/business_tables.h"
#include "common/common.h"
#include "itemfeed/purchase_call.h"
#include "itemfeed/purchase_tables.h"
#include "platform/error.h"

namespace purchase {

namespace {

namespace n = names;

// Opens a source table shared, in record order; an open refused because
// another program holds the table leaves nothing to copy from.
xbase::WorkArea& open_source(const Call& call, const char* table, const char* alias) {
  ABRA("0NOIDX", call.source_dir, table, alias);
  xbase::WorkArea& area = xbase::engine().select(alias);
  if (!area.has_table()) {
    throw platform::Error(call.source_dir + table + ": table held exclusively by another program");
  }
  return area;
}

// Copies the rows of the source that `wanted` accepts into the temporary
// table, then logs how many it captured (`name`: the table in the message).
long capture(const Call& call, xbase::WorkArea& source, const char* temporary, const char* name,
             const std::function<bool()>& wanted) {
  long count = 0;
  xbase::engine().copy_to(source, temporary, [&] {
    if (!wanted()) return false;
    ++count;
    return true;
  });
  MSGCGI("Captou " + count_label(count) + " registros em " + call.source_dir + name);
  return count;
}

}  // namespace

void capture_central_rows(Call& call) {
  xbase::Engine& engine = xbase::engine();

  // Movement lines: entries of the selected suppliers, invoices and orders,
  // each number tested against its own set.
  NumberSet products;
  {
    xbase::WorkArea& lines = open_source(call, n::kMovementTable, n::kMovementTable);
    const int f_type = field_position(lines, tables::movnf::MTIPOVEN);
    const int f_direction = field_position(lines, tables::movnf::MFGES);
    const int f_supplier = field_position(lines, tables::movnf::MCODFORC);
    const int f_invoice = field_position(lines, tables::movnf::MFNUM);
    const int f_order = field_position(lines, tables::movnf::FNUMPED);
    const int f_product = field_position(lines, tables::movnf::PCOD);
    call.captured_lines = capture(call, lines, n::kTempLines, "se_movnf", [&] {
      if (begins_with(lines.get(f_type).text(), "C")) return false;
      if (!begins_with(lines.get(f_direction).text(), "E")) return false;
      if (!call.suppliers.contains(lines.get(f_supplier).num())) return false;
      if (!call.invoices.contains(lines.get(f_invoice).num())) return false;
      if (!call.orders.contains(lines.get(f_order).num())) return false;
      products.add(lines.get(f_product).num());
      return true;
    });
    engine.close_all();
  }

  // Products of the captured lines (a code the central holds twice is
  // copied twice).
  {
    MSGCGI("Selecionando produtos:");
    xbase::WorkArea& source = open_source(call, n::kProductTable, n::kProductTable);
    MSGCGI("Copiando produtos referentes aos " + count_label(call.captured_lines) +
           " itens a entrar...");
    const int f_product = field_position(source, tables::prod::PCOD);
    capture(call, source, n::kTempProducts, "se_prod",
            [&] { return products.contains(source.get(f_product).num()); });
    engine.close_all();
  }

  // Payables of the selected suppliers and invoice numbers.
  {
    MSGCGI("Selecionando titulos a pagar...");
    xbase::WorkArea& source = open_source(call, n::kPayableTable, n::kPayableAlias);
    const int f_supplier = field_position(source, n::CP_COD_FOR);
    const int f_invoice = field_position(source, n::PFNUM);
    capture(call, source, n::kTempPayables, "sccpped", [&] {
      return call.suppliers.contains(source.get(f_supplier).num()) &&
             call.invoices.contains(source.get(f_invoice).num());
    });
    engine.close_all();
  }

  // Suppliers: the central's code of a supplier is its record number. The
  // confirmation closes this table when it starts.
  MSGCGI("Selecionando fornecedores...");
  xbase::WorkArea& source = open_source(call, n::kSupplierTable, n::kSupplierAlias);
  capture(call, source, n::kTempSuppliers, "sccpfor",
          [&] { return call.suppliers.contains(static_cast<double>(source.recno())); });
}

}  // namespace purchase
