// Work areas: the public face of an open table (or of an empty area left by
// a refused open). Field positions here count the visible fields only.
#include "xbase/engine.h"
#include "xbase/table.h"

namespace xbase {

namespace {

// Forwards each call to the table the area owns and settles what happens when there is none.
// Moves, commits and flushes then do nothing and state queries give fixed answers, while calls
// that need a table or a field throw a NoTable error through need(). Positions are translated from
// visible fields to layout indexes before they reach the table, which works with layout indexes.
const FieldDef& no_field() {
  static const FieldDef none;
  return none;
}

}  // namespace

// Takes ownership of the table; a null pointer makes an empty area.
WorkArea::WorkArea(std::string alias, std::unique_ptr<Table> table)
    : alias_(std::move(alias)), table_(std::move(table)) {}

WorkArea::~WorkArea() = default;

Table& WorkArea::need() const {
  if (!table_) throw Error(ErrorKind::NoTable, alias_, "work area holds no table");
  return *table_;
}

// With visible fields {0, 2}, position 1 gives layout index 2 and position 2 throws. Positions
// count from 0, but the message counts from 1 and reports that one as 3.
std::size_t WorkArea::layout_index(std::size_t i) const {
  const Table& t = need();
  if (i >= t.visible().size())
    throw Error(ErrorKind::NotFound, t.path(), "field position " + std::to_string(i + 1) + " out of range");
  return t.visible()[i];
}

// Unlike field_index(), this does not test whether the field is visible.
std::size_t WorkArea::layout_index(std::string_view name) const {
  const Table& t = need();
  const int i = t.layout().index_of(name);
  if (i < 0) throw Error(ErrorKind::NotFound, t.path(), "no field named " + std::string(name));
  return static_cast<std::size_t>(i);
}

std::string WorkArea::path() const { return table_ ? table_->path() : std::string(); }
bool WorkArea::exclusive() const { return table_ && table_->exclusive(); }

std::size_t WorkArea::field_count() const { return table_ ? table_->visible().size() : 0; }
// An empty area yields the shared blank definition whatever the position; with a table, a position
// out of range throws.
const FieldDef& WorkArea::field(std::size_t i) const {
  if (!table_) return no_field();
  return table_->layout().fields[layout_index(i)];
}
int WorkArea::field_index(std::string_view name) const {
  if (!table_) return -1;
  const int li = table_->layout().index_of(name);
  if (li < 0) return -1;
  const auto& vis = table_->visible();
  // Turns the layout index back into a visible position: with visible fields {0, 2}, index 2 gives
  // 1, and the hidden field 1 gives -1.
  for (std::size_t k = 0; k < vis.size(); ++k)
    if (vis[k] == static_cast<std::size_t>(li)) return static_cast<int>(k);
  return -1;
}

void WorkArea::go_to(std::uint32_t recno) { if (table_) table_->go_to(recno); }
void WorkArea::go_top() { if (table_) table_->go_top(); }
void WorkArea::go_bottom() { if (table_) table_->go_bottom(); }
void WorkArea::skip(long n) { if (table_) table_->skip(n); }
// An empty area is at both ends at once, so a loop that runs until EOF never enters its body.
bool WorkArea::eof() const { return !table_ || table_->eof(); }
bool WorkArea::bof() const { return !table_ || table_->bof(); }
// Record 1 with a count of 0 matches a table without records, whose phantom record is number count
// + 1.
std::uint32_t WorkArea::recno() const { return table_ ? table_->recno() : 1; }
std::uint32_t WorkArea::rec_count() const { return table_ ? table_->rec_count() : 0; }
bool WorkArea::deleted() const { return table_ && table_->deleted(); }

// layout_index() goes through need(), so an empty area throws before the table's get() is entered;
// the put calls below rely on the same.
Value WorkArea::get(std::size_t i) const { return table_->get(layout_index(i)); }
Value WorkArea::get(std::string_view name) const { return table_->get(layout_index(name)); }
// The view copies nothing: it points into the record's bytes, so use it before the record changes
// or the area moves.
std::string_view WorkArea::field_bytes(std::size_t i) const {
  const std::size_t at = layout_index(i);
  const RecordLayout& layout = table_->layout();
  return {reinterpret_cast<const char*>(table_->record().data()) + layout.offsets[at],
          static_cast<std::size_t>(layout.fields[at].length)};
}
void WorkArea::put(std::size_t i, const Value& v) { table_->put(layout_index(i), v); }
void WorkArea::put(std::string_view name, const Value& v) { table_->put(layout_index(name), v); }
void WorkArea::check_put(std::size_t i, const Value& v) const { table_->check_put(layout_index(i), v); }
void WorkArea::check_value(std::size_t i, const Value& v) const { need().check_value(layout_index(i), v); }
void WorkArea::delete_record() { need().set_deleted(true); }
void WorkArea::recall() { need().set_deleted(false); }

bool WorkArea::append_blank() { return need().append_blank(); }
// In a shared table this writes the pending record and gives up earlier record locks before taking
// the new one, then rereads the record. False means EOF or a lock that was not granted.
bool WorkArea::lock_record() { return need().lock_record(); }
void WorkArea::unlock_all() { if (table_) table_->unlock_all(); }
// Writes what is pending and, in a shared table, drops the record locks, but does not sync to
// disk; flush() syncs and keeps the locks.
void WorkArea::commit() { if (table_) table_->commit(); }
void WorkArea::flush() { if (table_) table_->flush(); }
void WorkArea::discard_pending() { if (table_) table_->discard_pending(); }

bool WorkArea::has_tag(std::string_view tag) const {
  return table_ && table_->index() && table_->index()->tag_index(tag) >= 0;
}
std::vector<std::string> WorkArea::tag_names() const {
  if (!table_ || !table_->index()) return {};
  return table_->index()->tag_names();
}
std::string WorkArea::tag_key_expression(std::string_view tag) const {
  // has_tag() also covers a missing table and a missing index, so both can be used without a test
  // below.
  if (!has_tag(tag)) throw Error(ErrorKind::NotFound, path(), "index tag " + std::string(tag) + " not found");
  CdxIndex* ix = table_->index();
  return ix->key_expression(ix->tag_index(tag));
}
void WorkArea::create_tag(std::string_view tag, std::string_view key_expression) {
  need().create_tag(tag, key_expression);
}
// An empty tag returns to record order.
void WorkArea::set_order(std::string_view tag) { need().set_order(tag); }
std::string WorkArea::order() const { return table_ ? table_->order() : std::string(); }
bool WorkArea::seek(const Value& key) { return need().seek(key, false); }
// A soft seek without a match returns false yet may stand on the record the index gives in its
// place; a hard one goes to EOF.
bool WorkArea::seek(const Value& key, bool soft) { return need().seek(key, soft); }

}  // namespace xbase
