// The text form of an invoice undo in its journal entry, and of the notes
// the run adds to the entry.
#include <utility>

#include "common/journal_text.h"
#include "itemfeed/purchase_undo.h"

namespace purchase {
namespace {

// ---- text form ----

std::string value_field(const xbase::Value& v) {
  // The first letter tells the type, so that value_of can rebuild the same kind of value: true
  // becomes "L1", a date "D" and its day number, an empty value "X".
  switch (v.type()) {
    case xbase::Value::Type::Text: return "T" + v.text();
    case xbase::Value::Type::Number: return std::string(1, 'N').append(common::number_field(v.num()));
    case xbase::Value::Type::Date: return std::string(1, 'D').append(std::to_string(v.date().jdn));
    case xbase::Value::Type::Logical: return v.logical() ? "L1" : "L0";
    default: return "X";
  }
}

std::optional<xbase::Value> value_of(const std::string& f) {
  // Even an empty text is written with its letter, as "T", so a field with nothing in it is a
  // fault and not a value.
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
  // Once false this stays false. The read methods then still return harmless defaults, so decode
  // can read on and check at the end of each stage.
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
  // Sizes and indexes must lie between 0 and 1,000,000. After any fault the result is 0, so a
  // damaged size cannot start a long loop.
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

}  // namespace

std::string InvoiceUndo::encode() const {
  // Each list is preceded by its size, with no other marker: keys A and B give "v2", "2", "A",
  // "B", then the directory. decode reads in exactly this order, so a change here needs the same
  // change there, and another tag to keep old entries from being misread.
  std::vector<std::string> f = {"v2", std::to_string(keys.size())};
  f.insert(f.end(), keys.begin(), keys.end());
  f.push_back(dest_dir);
  f.push_back(std::to_string(rows.size()));
  for (const AddedRow& r : rows) {
    f.push_back(std::to_string(r.table));
    f.push_back(std::to_string(r.fields.size()));
    for (const auto& [name, value] : r.fields) {
      f.push_back(name);
      f.push_back(value_field(value));
    }
    f.push_back(std::to_string(r.any.size()));
    f.insert(f.end(), r.any.begin(), r.any.end());
  }
  f.push_back(std::to_string(stock.size()));
  for (const StockChange& s : stock) {
    f.push_back(std::to_string(s.table));
    f.push_back(std::to_string(s.recno));
    f.push_back(common::number_field(s.code));
    f.push_back(s.stock_field);
    f.push_back(common::number_field(s.before));
    f.push_back(std::to_string(s.earlier.size()));
    for (double v : s.earlier) f.push_back(common::number_field(v));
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
  if (r.text() != "v2") return std::nullopt;
  InvoiceUndo u;
  // The size is read once, in the loop's start, and r.ok() ends the loop at the first fault
  // instead of filling the list with defaults.
  for (std::size_t i = 0, keys = r.count(); r.ok() && i < keys; ++i) u.keys.push_back(r.text());
  u.dest_dir = r.text();
  for (std::size_t i = 0, rows = r.count(); r.ok() && i < rows; ++i) {
    AddedRow row;
    row.table = r.count();
    for (std::size_t j = 0, n = r.count(); r.ok() && j < n; ++j) {
      // The name is read in a statement of its own, because C++ does not fix the order in which
      // arguments are evaluated, and the value might be read first.
      std::string name = r.text();
      row.fields.emplace_back(std::move(name), r.value());
    }
    for (std::size_t j = 0, n = r.count(); r.ok() && j < n; ++j) row.any.push_back(r.text());
    u.rows.push_back(std::move(row));
  }
  for (std::size_t i = 0, changes = r.count(); r.ok() && i < changes; ++i) {
    StockChange s;
    s.table = r.count();
    s.recno = static_cast<std::uint32_t>(r.count());
    s.code = r.number();
    s.stock_field = r.text();
    s.before = r.number();
    for (std::size_t j = 0, n = r.count(); r.ok() && j < n; ++j) s.earlier.push_back(r.number());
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
  // Fields left over are a fault as well as missing ones: either way the sizes did not match the
  // text, and a half-understood undo must not be applied.
  if (!r.ok() || !r.done()) return std::nullopt;
  // The undo uses these numbers to index arrays of kTables elements, so 5 or more is rejected
  // here, before anything is touched.
  for (const AddedRow& row : u.rows) {
    if (row.table >= kTables) return std::nullopt;
  }
  for (const StockChange& s : u.stock) {
    if (s.table >= kTables) return std::nullopt;
  }
  return u;
}

std::string row_note(std::size_t table, std::uint32_t recno) {
  return common::join_fields({"row", std::to_string(table), std::to_string(recno)});
}

std::string undone_note(std::size_t table, std::uint32_t recno) {
  return common::join_fields({"undone", std::to_string(table), std::to_string(recno)});
}

// Carries no table, unlike the other notes, as stock changes are planned only for products. It
// still has three fields, which is what EntryNotes::read requires.
std::string restored_note(std::uint32_t recno, double quantity) {
  return common::join_fields({"restored", std::to_string(recno), common::number_field(quantity)});
}

EntryNotes EntryNotes::read(const std::vector<std::string>& notes) {
  EntryNotes n;
  for (const std::string& text : notes) {
    const auto f = common::split_fields(text);
    // A note that does not parse is passed over rather than failing the entry. A row whose note is
    // lost this way can still be found by its image.
    if (!f || f->size() != 3) continue;
    const auto a = common::number_of((*f)[1]);
    const auto b = common::number_of((*f)[2]);
    if (!a || !b || *a < 0) continue;
    if ((*f)[0] == "restored") {
      // Quantities for one product row add up over repeated undos: notes of 10 and 5 give 15,
      // which the undo subtracts from what it still owes.
      n.restored[static_cast<std::uint32_t>(*a)] += *b;
      continue;
    }
    // Row notes need a table index from 0 to 4 and a record number from 1 up, since the index goes
    // straight into the arrays below.
    if (*a >= static_cast<double>(kTables) || *b < 1) continue;
    const auto table = static_cast<std::size_t>(*a);
    const auto recno = static_cast<std::uint32_t>(*b);
    if ((*f)[0] == "row") n.written[table].push_back(recno);
    if ((*f)[0] == "undone") n.undone[table].insert(recno);
  }
  return n;
}

}  // namespace purchase
