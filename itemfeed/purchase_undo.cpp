// The undo of an invoice at the next start, when a run died in the middle
// of it or could not finish taking it back: what the entry planned and
// noted, against the destination as it is now.
#include "itemfeed/purchase_undo.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <exception>
#include <set>
#include <thread>

#include "common/business_tables.h"
#include "common/journal_recovery.h"
#include "itemfeed/purchase_tables.h"
#include "output/output.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace purchase {
namespace {

// Milliseconds one step waits for a locked record before it counts as failed. Each step starts its
// own wait, so several locked records add up.
int g_lock_wait_ms = 3000;

// ---- comparing what a record holds with what was written ----

bool same_at(double a, double b, int decimals) {
  // Numbers match when they differ by less than half a unit of the last decimal: with 2 decimals
  // 10.004 matches 10.00 and 10.006 does not. The second term is slack for floating-point error
  // that grows with the value.
  return std::fabs(a - b) < 0.5 * std::pow(10.0, -decimals) + 1e-9 * std::fabs(b);
}

// Whether the field holds the value as a write of it would have left it.
bool holds(const xbase::WorkArea& area, std::size_t at, const xbase::Value& v) {
  const xbase::FieldDef& f = area.field(at);
  const xbase::Value stored = area.get(at);
  if (v.is_text() && stored.is_text()) {
    // A character field keeps only its first f.length characters, so a longer value is cut before
    // comparing: in a field of 5, "ABCDEFG" is looked for as "ABCDE". Blanks at the end, which pad
    // the field, are ignored on both sides.
    const std::string written = f.type == 'C' ? v.text().substr(0, static_cast<std::size_t>(f.length)) : v.text();
    return without_trailing_blanks(stored.text()) == without_trailing_blanks(written);
  }
  if (v.is_number() && stored.is_number()) return same_at(stored.num(), v.num(), f.decimals);
  return stored == v;
}

bool is_blank(const xbase::WorkArea& area, std::size_t at) {
  const xbase::Value v = area.get(at);
  // The length 2 keeps the NUL in the set; without it the literal would end at the space, and a
  // field filled with NULs would not count as blank.
  if (v.is_text()) return v.text().find_first_not_of(std::string(" \0", 2)) == std::string::npos;
  if (v.is_number()) return v.num() == 0;
  if (v.is_date()) return v.date().empty();
  if (v.is_logical()) return !v.logical();
  return true;
}

// Whether the current record is the row as the invoice wrote it: every field
// holds what the row sets, or is blank, except those the write decides.
bool is_image(const xbase::WorkArea& area, const AddedRow& row) {
  for (std::size_t i = 0; i < area.field_count(); ++i) {
    const std::string& name = area.field(i).name;
    if (std::find(row.any.begin(), row.any.end(), name) != row.any.end()) continue;
    const auto set = std::find_if(row.fields.begin(), row.fields.end(), [&](const auto& f) { return f.first == name; });
    // A field the row does not set must be blank, so a record in which another program has since
    // filled one more field no longer matches.
    if (set == row.fields.end() ? !is_blank(area, i) : !holds(area, i, set->second)) return false;
  }
  return true;
}

// The undo of one entry against its tables, opened for it.
class EntryUndo {
 public:
  // The entry and its undo are kept by reference and must outlive this object. The notes are
  // parsed once, here, so steps noted later by note_done do not show in notes_.
  EntryUndo(const common::JournalEntry& entry, const InvoiceUndo& undo)
      : entry_(entry), undo_(undo), notes_(EntryNotes::read(entry.notes)) {}

  void open() {
    for (std::size_t t = 0; t < kTables; ++t) {
      // A table whose file is not there keeps a null area, and the later steps pass over its rows
      // and stock changes.
      if (platform::exists(entry_.tables[t].path)) {
        areas_[t] = &xbase::engine().open(entry_.tables[t].path, alias(t), false);
      }
    }
  }
  void close() {
    for (std::size_t t = 0; t < kTables; ++t) {
      // Each table closes in its own try, so that one failure neither leaves the others open nor
      // escapes from the destructor that calls this.
      try {
        if (areas_[t] != nullptr) xbase::engine().close(alias(t));
      } catch (const std::exception&) {
      }
      areas_[t] = nullptr;
    }
  }

  void take_rows_back() {
    std::vector<std::pair<std::size_t, std::uint32_t>> taken = find_rows();
    // The last row written goes first. A failed row does not stop the rest; it gets no note, so a
    // later undo tries it again.
    for (auto row = taken.rbegin(); row != taken.rend(); ++row) {
      xbase::WorkArea& area = *areas_[row->first];
      if (undo_step(area, row->second, [&] { area.delete_record(); })) {
        ++deleted_;
        done_.push_back(undone_note(row->first, row->second));
      } else {
        complete_ = false;
      }
    }
  }

  void take_stock_back() {
    for (auto s = undo_.stock.rbegin(); s != undo_.stock.rend(); ++s) take_stock_back(*s);
  }

  // The steps done are noted, once their writes are on disk.
  void note_done() {
    if (done_.empty()) return;
    // The tables are flushed before any note is written. A note that reached the disk ahead of its
    // change would make the next undo skip a step that was lost.
    for (xbase::WorkArea* area : areas_) {
      if (area != nullptr) area->flush();
    }
    for (std::size_t i = 0; i < done_.size(); ++i) common::journal().note(entry_, done_[i], i + 1 == done_.size());
  }

  long deleted() const { return deleted_; }
  long restored() const { return restored_; }
  bool complete() const { return complete_; }

 private:
  static std::string alias(std::size_t t) { return "_undo" + std::to_string(t); }

  // The rows to take back, in the order written: first those noted by record
  // number, then the planned rows not found that way, by their images past
  // the count the entry noted. Each planned row stands for one record.
  std::vector<std::pair<std::size_t, std::uint32_t>> find_rows() {
    std::vector<bool> found(undo_.rows.size(), false);
    std::vector<std::pair<std::size_t, std::uint32_t>> taken;
    std::array<std::set<std::uint32_t>, kTables> seen;
    // Matches the current record to the first planned row of the table not yet found. A planned
    // row is used up by one match, so two identical planned rows need two records.
    auto claim = [&](std::size_t table) {
      for (std::size_t i = 0; i < undo_.rows.size(); ++i) {
        if (!found[i] && undo_.rows[i].table == table && is_image(*areas_[table], undo_.rows[i])) {
          found[i] = true;
          return true;
        }
      }
      return false;
    };
    for (std::size_t t = 0; t < kTables; ++t) {
      xbase::WorkArea* area = areas_[t];
      if (area == nullptr) continue;
      std::vector<std::uint32_t> noted = notes_.written[t];
      // Rows already taken back are looked up too, so that they use up their planned rows;
      // otherwise the search by image below could delete a similar row in their place.
      noted.insert(noted.end(), notes_.undone[t].begin(), notes_.undone[t].end());
      for (std::uint32_t recno : noted) {
        // Only records past the entry's count can be its own. With 100 noted and 103 records now,
        // 101 to 103 qualify. A number both written and undone is looked at once.
        if (recno <= entry_.tables[t].records || recno > area->rec_count() || !seen[t].insert(recno).second) continue;
        area->go_to(recno);
        // A record that is not the row the note names holds another
        // program's row where the row's write never reached the disk.
        if (!claim(t)) continue;
        if (!area->deleted() && !notes_.undone[t].count(recno)) taken.emplace_back(t, recno);
      }
    }
    for (std::size_t i = 0; i < undo_.rows.size(); ++i) {
      const AddedRow& row = undo_.rows[i];
      xbase::WorkArea* area = areas_[row.table];
      if (found[i] || area == nullptr) continue;
      const std::uint32_t count = area->rec_count();
      // A planned row that matches no record was never written or is already deleted; it is passed
      // over and does not make the undo incomplete.
      for (std::uint32_t recno = entry_.tables[row.table].records + 1; recno <= count; ++recno) {
        if (seen[row.table].count(recno)) continue;
        area->go_to(recno);
        if (area->deleted() || !is_image(*area, row)) continue;
        seen[row.table].insert(recno);
        taken.emplace_back(row.table, recno);
        break;
      }
    }
    return taken;
  }

  void take_stock_back(const StockChange& s) {
    xbase::WorkArea* area = areas_[s.table];
    if (area == nullptr || s.recno > area->rec_count()) return;
    const int stock_at = area->field_index(s.stock_field);
    const int code_at = area->field_index(tables::prod::PCOD);
    if (stock_at < 0 || code_at < 0) return;
    area->go_to(s.recno);
    // The record must still carry the planned product code; if it does not, the stock there
    // belongs to something else and is left alone.
    if (!same_at(area->get(code_at).num(), s.code, 0)) return;
    const auto at = static_cast<std::size_t>(stock_at);
    const int decimals = area->field(at).decimals;
    double total = 0;
    for (double q : s.quantities) total += q;
    const auto taken_before = notes_.restored.find(s.recno);
    // What earlier undos noted as taken back is subtracted: for quantities 10 and 5 with 15
    // already noted, nothing more is owed, and a stock moved by sales since then is not lowered
    // twice.
    const double owed = total - (taken_before == notes_.restored.end() ? 0 : taken_before->second);
    const bool done = undo_step(*area, s.recno, [&] {
      const double now = area->get(at).num();
      double value = s.before;
      // The stock is compared with each value the lines left in turn. With 20 before and
      // quantities 10 and 5 these are 20, 30 and 35, and finding one of them puts 20 back. If it
      // holds 32, three were sold after 35, and taking off the 15 owed gives 17.
      bool left_by_invoice = same_at(now, value, decimals);
      for (double q : s.quantities) {
        value += q;
        left_by_invoice = left_by_invoice || same_at(now, value, decimals);
      }
      const bool never_received = std::any_of(s.earlier.begin(), s.earlier.end(),
                                              [&](double v) { return same_at(now, v, decimals); });
      if (left_by_invoice) {
        area->put(at, xbase::Value(s.before));
      } else if (!never_received) {
        area->put(at, xbase::Value(now - owed));
      }
      for (const PriceChange& p : s.prices) {
        const int price_at = area->field_index(p.field);
        if (price_at < 0) continue;
        const auto pa = static_cast<std::size_t>(price_at);
        // Several lines may have set this price, and the run may have stopped after any of them,
        // so a match with any written value restores it. Another value was set by someone else and
        // stays.
        for (const xbase::Value& w : p.written) {
          if (holds(*area, pa, w)) {
            area->put(pa, p.before);
            break;
          }
        }
      }
    });
    if (done) {
      ++restored_;
      done_.push_back(restored_note(s.recno, owed));
    } else {
      complete_ = false;
    }
  }

  const common::JournalEntry& entry_;
  const InvoiceUndo& undo_;
  EntryNotes notes_;
  std::array<xbase::WorkArea*, kTables> areas_{};
  std::vector<std::string> done_;
  long deleted_ = 0, restored_ = 0;
  bool complete_ = true;
};

}  // namespace

std::size_t table_of(const Areas& areas, const xbase::WorkArea& area) {
  // This order must stay that of the enum kProducts to kInvoices, as the position found is the
  // table index in rows and notes. An area that is none of the five gives kTables.
  const std::array<const xbase::WorkArea*, kTables> order = {areas.products, areas.lines, areas.payables,
                                                             areas.suppliers, areas.invoices};
  return static_cast<std::size_t>(std::find(order.begin(), order.end(), &area) - order.begin());
}

int set_undo_lock_wait_ms(int ms) { return std::exchange(g_lock_wait_ms, ms); }

bool undo_step(xbase::WorkArea& area, std::uint32_t recno, const std::function<void()>& change) {
  const std::string where = area.path() + " registro " + std::to_string(recno);
  try {
    // A record past the table's end (an append whose write failed) is not
    // there to change: no lock to wait for.
    if (recno > area.rec_count()) throw platform::Error("registro alem do fim da tabela");
    area.go_to(recno);
    // The store applications hold a record's lock for a moment.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_lock_wait_ms);
    // The deadline is checked after a failed try, so the lock is tried at least once even with a
    // wait of 0. With 3000 ms and pauses of 20 ms there are at most about 150 tries.
    while (!area.lock_record()) {
      if (std::chrono::steady_clock::now() >= until) throw platform::Error("registro bloqueado por outro programa");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      area.go_to(recno);
    }
    change();
    area.commit();
    return true;
  } catch (const std::exception& e) {
    MSGCGI("Nao foi possivel desfazer " + where + ": " + e.what());
    // The cleanup has its own try, so that a second failure still ends in a false return and the
    // caller can go on with the other records.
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

std::string pending_line(const std::vector<std::string>& keys, const std::string& dest_dir) {
  std::string line = "Desfazimento incompleto em " + dest_dir + ": nota(s)";
  for (const std::string& key : keys) line += " " + without_trailing_blanks(key);
  return line + " ficam sem gravar ate que outra execucao o conclua";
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
  // Deleted records must be visible, because find_rows reads their marks to tell rows already
  // taken back from those still there.
  engine.set_hide_deleted(false);
  EntryUndo work(entry, *undo);
  struct Closer {
    EntryUndo& work;
    bool hide;
    // Runs on every way out, exceptions included, and before work is destroyed, since closer is
    // declared after it.
    ~Closer() {
      work.close();
      xbase::engine().set_hide_deleted(hide);
    }
  } closer{work, hide};
  work.open();
  work.take_rows_back();
  work.take_stock_back();
  // Notes are written before the check for completeness, so a partial undo records its progress
  // and the next one resumes from there.
  work.note_done();
  log_undone(work.deleted(), work.restored());
  if (!work.complete()) throw common::UndoPending(pending_line(undo->keys, undo->dest_dir));
  for (const std::string& key : undo->keys) {
    MSGCGI("Nota " + without_trailing_blanks(key) + " desfeita em " + undo->dest_dir);
  }
}

}  // namespace purchase
