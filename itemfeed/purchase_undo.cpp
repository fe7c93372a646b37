// The undo of an invoice: noted before its first write, applied at the next
// start when a run died in the middle of it.
#include "itemfeed/purchase_undo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <map>
#include <exception>
#include <set>

#include "common/business_tables.h"
#include "common/journal_text.h"
#include "itemfeed/purchase_tables.h"
#include "output/output.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace purchase {
namespace {

namespace n = names;

// The entry's tables, in this order.
enum : std::size_t { kProducts, kLines, kPayables, kSuppliers, kInvoices, kTables };

// ---- text form ----

std::string value_field(const xbase::Value& v) {
  switch (v.type()) {
    case xbase::Value::Type::Text: return "T" + v.text();
    case xbase::Value::Type::Number: return std::string(1, 'N').append(common::number_field(v.num()));
    case xbase::Value::Type::Date: return std::string(1, 'D').append(std::to_string(v.date().jdn));
    case xbase::Value::Type::Logical: return v.logical() ? "L1" : "L0";
    default: return "X";
  }
}

std::optional<xbase::Value> value_of(const std::string& f) {
  if (f.empty()) return std::nullopt;
  const std::string rest = f.substr(1);
  switch (f[0]) {
    case 'T': return xbase::Value(rest);
    case 'N':
      if (const auto d = common::number_of(rest)) return xbase::Value(*d);
      return std::nullopt;
    case 'D':
      if (const auto d = common::number_of(rest)) return xbase::Value(xbase::Date{static_cast<std::int32_t>(*d)});
      return std::nullopt;
    case 'L': return xbase::Value(rest == "1");
    case 'X': return xbase::Value();
    default: return std::nullopt;
  }
}

// Reads fields in order; any fault makes the whole text unreadable.
class Reader {
 public:
  explicit Reader(std::vector<std::string> f) : f_(std::move(f)) {}
  bool ok() const { return ok_; }
  bool done() const { return i_ == f_.size(); }
  std::string text() {
    if (i_ >= f_.size()) {
      ok_ = false;
      return {};
    }
    return f_[i_++];
  }
  double number() {
    const auto v = common::number_of(text());
    if (!v) ok_ = false;
    return v.value_or(0);
  }
  std::size_t count() {
    const double v = number();
    if (v < 0 || v > 1e6) ok_ = false;
    return ok_ ? static_cast<std::size_t>(v) : 0;
  }
  xbase::Value value() {
    const auto v = value_of(text());
    if (!v) ok_ = false;
    return v.value_or(xbase::Value());
  }

 private:
  std::vector<std::string> f_;
  std::size_t i_ = 0;
  bool ok_ = true;
};

// ---- comparing what a record holds with what was written ----

bool same_at(double a, double b, int decimals) {
  return std::fabs(a - b) < 0.5 * std::pow(10.0, -decimals) + 1e-9 * std::fabs(b);
}

// Whether the field holds the value as a write of it would have left it.
bool holds(const xbase::WorkArea& area, std::size_t at, const xbase::Value& v) {
  const xbase::FieldDef& f = area.field(at);
  const xbase::Value stored = area.get(at);
  if (v.is_text() && stored.is_text()) {
    return without_trailing_blanks(stored.text()) ==
           without_trailing_blanks(v.text().substr(0, static_cast<std::size_t>(f.length)));
  }
  if (v.is_number() && stored.is_number()) return same_at(stored.num(), v.num(), f.decimals);
  return stored == v;
}

bool holds_identity(const xbase::WorkArea& area, const AddedRow& row) {
  for (const auto& [name, value] : row.identity) {
    const int at = area.field_index(name);
    if (at >= 0 && !holds(area, static_cast<std::size_t>(at), value)) return false;
  }
  return true;
}

// The identity of a row: those of the named fields that the map and the
// destination both have.
AddedRow identity_of(std::size_t table, const xbase::WorkArea& area, const common::RecordMap& map,
                     std::initializer_list<std::string_view> names) {
  AddedRow row;
  row.table = table;
  for (std::string_view name : names) {
    if (map.contains(name) && area.field_index(name) >= 0) row.identity.emplace_back(std::string(name), map.at(name));
  }
  return row;
}

}  // namespace

std::string InvoiceUndo::encode() const {
  std::vector<std::string> f = {"v1", std::to_string(keys.size())};
  f.insert(f.end(), keys.begin(), keys.end());
  f.push_back(dest_dir);
  f.push_back(std::to_string(rows.size()));
  for (const AddedRow& r : rows) {
    f.push_back(std::to_string(r.table));
    f.push_back(std::to_string(r.identity.size()));
    for (const auto& [name, value] : r.identity) {
      f.push_back(name);
      f.push_back(value_field(value));
    }
  }
  f.push_back(std::to_string(stock.size()));
  for (const StockChange& s : stock) {
    f.push_back(std::to_string(s.table));
    f.push_back(std::to_string(s.recno));
    f.push_back(common::number_field(s.code));
    f.push_back(s.stock_field);
    f.push_back(common::number_field(s.before));
    f.push_back(std::to_string(s.quantities.size()));
    for (double q : s.quantities) f.push_back(common::number_field(q));
    f.push_back(std::to_string(s.prices.size()));
    for (const PriceChange& p : s.prices) {
      f.push_back(p.field);
      f.push_back(value_field(p.before));
      f.push_back(std::to_string(p.written.size()));
      for (const xbase::Value& v : p.written) f.push_back(value_field(v));
    }
  }
  return common::join_fields(f);
}

std::optional<InvoiceUndo> InvoiceUndo::decode(std::string_view text) {
  auto fields = common::split_fields(text);
  if (!fields) return std::nullopt;
  Reader r(std::move(*fields));
  if (r.text() != "v1") return std::nullopt;
  InvoiceUndo u;
  for (std::size_t i = 0, keys = r.count(); r.ok() && i < keys; ++i) u.keys.push_back(r.text());
  u.dest_dir = r.text();
  for (std::size_t i = 0, rows = r.count(); r.ok() && i < rows; ++i) {
    AddedRow row;
    row.table = r.count();
    for (std::size_t j = 0, ids = r.count(); r.ok() && j < ids; ++j) {
      std::string name = r.text();
      row.identity.emplace_back(std::move(name), r.value());
    }
    u.rows.push_back(std::move(row));
  }
  for (std::size_t i = 0, changes = r.count(); r.ok() && i < changes; ++i) {
    StockChange s;
    s.table = r.count();
    s.recno = static_cast<std::uint32_t>(r.count());
    s.code = r.number();
    s.stock_field = r.text();
    s.before = r.number();
    for (std::size_t j = 0, qs = r.count(); r.ok() && j < qs; ++j) s.quantities.push_back(r.number());
    for (std::size_t j = 0, ps = r.count(); r.ok() && j < ps; ++j) {
      PriceChange p;
      p.field = r.text();
      p.before = r.value();
      for (std::size_t k = 0, ws = r.count(); r.ok() && k < ws; ++k) p.written.push_back(r.value());
      s.prices.push_back(std::move(p));
    }
    u.stock.push_back(std::move(s));
  }
  if (!r.ok() || !r.done()) return std::nullopt;
  for (const AddedRow& row : u.rows) {
    if (row.table >= kTables) return std::nullopt;
  }
  for (const StockChange& s : u.stock) {
    if (s.table >= kTables) return std::nullopt;
  }
  return u;
}

InvoiceUndo plan_undo(const Call& call, const Areas& areas, const InvoicePlan& plan) {
  InvoiceUndo undo;
  undo.keys.push_back(plan.key);
  undo.dest_dir = call.dest_dir;
  if (!plan.supplier_recno) {
    common::RecordMap supplier;
    supplier.set(n::CP_CGC, xbase::Value(plan.document));
    undo.rows.push_back(identity_of(kSuppliers, *areas.suppliers, supplier, {n::CP_CGC}));
  }
  common::RecordMap invoice;
  invoice.set(n::FCHAVENFE, xbase::Value(plan.key));
  undo.rows.push_back(identity_of(kInvoices, *areas.invoices, invoice, {n::FCHAVENFE}));

  xbase::WorkArea& products = *areas.products;
  const Positions& at = areas.at;
  for (const LinePlan& line : plan.lines) {
    undo.rows.push_back(identity_of(kLines, *areas.lines, line.line,
                                    {tables::movnf::FNUMPED, tables::movnf::MFNUM, tables::movnf::PCOD,
                                     tables::movnf::MQUANT}));
    if (line.product_recno == 0) continue;
    auto it = std::find_if(undo.stock.begin(), undo.stock.end(),
                           [&](const StockChange& s) { return s.recno == line.product_recno; });
    if (it == undo.stock.end()) {
      StockChange s;
      s.table = kProducts;
      s.recno = line.product_recno;
      s.code = line.product;
      s.stock_field = products.field(static_cast<std::size_t>(at.stock)).name;
      s.before = line.stock_before;
      if (call.price_setting) {
        const std::array<int, 3> fields = {at.cost, at.sale, at.sale4};
        for (std::size_t p = 0; p < fields.size(); ++p) {
          s.prices.push_back({products.field(static_cast<std::size_t>(fields[p])).name, line.prices_before.at(p), {}});
        }
      }
      it = undo.stock.insert(undo.stock.end(), std::move(s));
    }
    it->quantities.push_back(line.quantity);
    if (call.price_setting) {
      it->prices[0].written.push_back(xbase::Value(line.unit_cost));
      it->prices[1].written.push_back(line.sale);
      it->prices[2].written.push_back(line.sale4);
    }
  }
  for (const auto& [code, row] : plan.new_products) {
    undo.rows.push_back(identity_of(kProducts, products, row, {tables::prod::PCOD}));
  }
  for (const common::RecordMap& payable : plan.payables) {
    undo.rows.push_back(identity_of(kPayables, *areas.payables, payable, {n::CP_NUM_PED, n::PFNUM}));
  }
  return undo;
}

namespace {

// Adds a later invoice's undo to the earlier ones'; `stock_of` finds the
// stock change of a product row in `into`.
void merge(InvoiceUndo& into, InvoiceUndo&& later, std::map<std::uint32_t, std::size_t>& stock_of) {
  into.keys.insert(into.keys.end(), later.keys.begin(), later.keys.end());
  std::move(later.rows.begin(), later.rows.end(), std::back_inserter(into.rows));
  for (StockChange& s : later.stock) {
    const auto [it, added] = stock_of.emplace(s.recno, into.stock.size());
    if (added) {
      into.stock.push_back(std::move(s));
      continue;
    }
    StockChange& t = into.stock[it->second];
    t.quantities.insert(t.quantities.end(), s.quantities.begin(), s.quantities.end());
    for (std::size_t p = 0; p < t.prices.size() && p < s.prices.size(); ++p) {
      std::move(s.prices[p].written.begin(), s.prices[p].written.end(), std::back_inserter(t.prices[p].written));
    }
  }
}

}  // namespace

BatchUndo plan_batch_undo(const Call& call, const Areas& areas, std::size_t limit) {
  BatchUndo batch;
  const std::array<xbase::WorkArea*, kTables> area = {areas.products, areas.lines, areas.payables, areas.suppliers,
                                                      areas.invoices};
  for (xbase::WorkArea* a : area) batch.tables.push_back({a->path(), a->rec_count()});
  batch.undo.dest_dir = call.dest_dir;

  xbase::WorkArea& selected = *areas.selected;
  const std::uint32_t start = selected.recno();
  std::map<std::uint32_t, std::size_t> stock_of;
  for (; !selected.eof() && batch.invoices.size() < limit; selected.skip()) {
    if (!batch.invoices.empty() && areas.invoices->seek(selected.get(areas.at.key))) continue;
    InvoicePlan plan;
    try {
      plan = plan_invoice(call, areas);
    } catch (const std::exception&) {
      break;
    }
    merge(batch.undo, plan_undo(call, areas, plan), stock_of);
    batch.invoices.push_back(selected.recno());
    batch.plans.push_back(std::move(plan));
  }
  selected.go_to(start);
  return batch;
}

void BatchWrites::note(const InvoicePlan& written) {
  if (!written.supplier_recno) suppliers.insert(written.document);
  for (const auto& [code, row] : written.new_products) products.insert(code);
  for (const LinePlan& line : written.lines) {
    if (line.product_recno != 0) increased.insert(line.product_recno);
  }
}

bool BatchWrites::still_holds(const InvoicePlan& plan) const {
  // A new supplier's code, its record number, is taken when it is written;
  // the plan checked the width of the code it had before the suppliers
  // created since, which differs only across a power of ten.
  if (!plan.supplier_recno && suppliers.count(plan.document)) return false;
  for (const auto& [code, row] : plan.new_products) {
    if (products.count(code)) return false;
  }
  for (const LinePlan& line : plan.lines) {
    if (line.product_recno != 0 && increased.count(line.product_recno)) return false;
  }
  return true;
}

bool undo_step(xbase::WorkArea& area, std::uint32_t recno, const std::function<void()>& change) {
  const std::string where = area.path() + " registro " + std::to_string(recno);
  try {
    area.go_to(recno);
    if (!area.lock_record()) throw platform::Error("registro bloqueado por outro programa");
    change();
    area.commit();
    return true;
  } catch (const std::exception& e) {
    MSGCGI("Nao foi possivel desfazer " + where + ": " + e.what());
    try {
      area.discard_pending();
      area.unlock_all();
    } catch (const std::exception&) {
    }
    return false;
  }
}

void log_undone(long deleted, long restored) {
  MSGCGI("Desfeitos " + std::to_string(deleted) + " registros incluidos e " + std::to_string(restored) +
         " acrescimos de estoque");
}

void undo_interrupted_invoice(const common::JournalEntry& entry) {
  if (entry.kind != INVOICE_UNIT) return;
  const std::optional<InvoiceUndo> undo = InvoiceUndo::decode(entry.undo);
  if (!undo || entry.tables.size() != kTables) {
    throw platform::Error("entrada do diario de recuperacao ilegivel para a nota em " +
                          (entry.tables.empty() ? std::string() : entry.tables.front().path));
  }
  xbase::Engine& engine = xbase::engine();
  const bool hide = engine.hide_deleted();
  engine.set_hide_deleted(false);
  std::array<xbase::WorkArea*, kTables> areas{};
  struct Closer {
    std::array<xbase::WorkArea*, kTables>& areas;
    bool hide;
    ~Closer() {
      for (std::size_t t = 0; t < kTables; ++t) {
        try {
          if (areas[t] != nullptr) xbase::engine().close("_undo" + std::to_string(t));
        } catch (const std::exception&) {
        }
      }
      xbase::engine().set_hide_deleted(hide);
    }
  } closer{areas, hide};
  for (std::size_t t = 0; t < kTables; ++t) {
    if (platform::exists(entry.tables[t].path)) {
      areas[t] = &engine.open(entry.tables[t].path, "_undo" + std::to_string(t), false);
    }
  }

  long deleted = 0, restored = 0;
  std::array<std::set<std::uint32_t>, kTables> taken;
  // Newest first, as the rows were appended.
  for (auto row = undo->rows.rbegin(); row != undo->rows.rend(); ++row) {
    xbase::WorkArea* area = areas[row->table];
    if (area == nullptr) continue;
    const std::uint32_t count = area->rec_count();
    for (std::uint32_t recno = entry.tables[row->table].records + 1; recno <= count; ++recno) {
      if (taken[row->table].count(recno)) continue;
      area->go_to(recno);
      if (area->deleted() || !holds_identity(*area, *row)) continue;
      taken[row->table].insert(recno);
      if (undo_step(*area, recno, [area] { area->delete_record(); })) ++deleted;
      break;
    }
  }
  for (auto s = undo->stock.rbegin(); s != undo->stock.rend(); ++s) {
    xbase::WorkArea* area = areas[s->table];
    if (area == nullptr || s->recno > area->rec_count()) continue;
    const int stock_at = area->field_index(s->stock_field);
    const int code_at = area->field_index(tables::prod::PCOD);
    if (stock_at < 0 || code_at < 0) continue;
    area->go_to(s->recno);
    if (!same_at(area->get(code_at).num(), s->code, 0)) continue;
    const bool done = undo_step(*area, s->recno, [&] {
      const auto at = static_cast<std::size_t>(stock_at);
      const double now = area->get(at).num();
      const int decimals = area->field(at).decimals;
      double value = s->before, total = 0;
      bool left_by_invoice = same_at(now, value, decimals);
      for (double q : s->quantities) {
        value += q;
        total += q;
        left_by_invoice = left_by_invoice || same_at(now, value, decimals);
      }
      area->put(at, xbase::Value(left_by_invoice ? s->before : now - total));
      for (const PriceChange& p : s->prices) {
        const int price_at = area->field_index(p.field);
        if (price_at < 0) continue;
        const auto pa = static_cast<std::size_t>(price_at);
        for (const xbase::Value& w : p.written) {
          if (holds(*area, pa, w)) {
            area->put(pa, p.before);
            break;
          }
        }
      }
    });
    if (done) ++restored;
  }
  log_undone(deleted, restored);
  for (const std::string& key : undo->keys) {
    MSGCGI("Nota " + without_trailing_blanks(key) + " desfeita em " + undo->dest_dir);
  }
}

}  // namespace purchase
