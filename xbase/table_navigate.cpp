// Moving through a table in record or tag order: reading a record into the
// buffer (through the read-ahead block on walks), passing over deleted
// records when they are hidden, and the phantom record at EOF.
#include "xbase/table.h"

#include <cstring>

#include "xbase/assert.h"
#include "xbase/engine.h"

namespace xbase {

void Table::set_eof() {
  recno_ = rec_count() + 1;
  eof_ = true;
  buf_ = stored_ = blank_;
  dirty_ = false;
  unindexed_ = false;
  pending_memos_.clear();
}

void Table::read_record(std::uint32_t recno, bool in_order) {
  XBASE_ASSERT(!dirty_);  // a changed buffer is written before the area moves
  // Records up to the count last seen exist (a shared table only grows);
  // beyond it the file's size is asked again.
  if (recno < 1 || (recno > count_ && recno > rec_count())) {
    set_eof();
    return;
  }
  // In a shared table a block serves only the walk that read it: any other
  // move reads the file, and the walk that follows reads a new block.
  if (!exclusive_ && !in_order) ahead_.clear();
  std::vector<std::uint8_t>& rec = io_;
  rec.resize(record_length_);
  // No other program writes an exclusive table: what a block holds is
  // current for any read there.
  bool ahead = (in_order || exclusive_) && ahead_.fetch(recno, rec.data());
  // An exclusive table's records still waiting to be written are read where
  // they wait; the append not written yet is the blank record.
  if (!ahead && exclusive_) ahead = pending_record(recno, rec.data());
  if (!ahead) flush_writes();
  // Any other read of an exclusive table keeps the block around the record.
  if (!ahead && exclusive_ && !in_order) ahead = ahead_.load(dbf_, recno, count_, rec.data());
  if (!ahead && in_order) ahead = ahead_.fill(dbf_, recno, count_) && ahead_.fetch(recno, rec.data());
  if (!ahead) {
    const std::size_t n =
        dbf_.read_at(header_length_ + std::uint64_t{recno - 1} * record_length_, rec.data(), rec.size());
    if (n != rec.size()) {
      // An exclusive append not written yet holds the blank record.
      if (exclusive_ && recno == count_ && !written_since_append_) {
        rec = blank_;
      } else {
        set_eof();
        return;
      }
    } else {
      ahead_.refreshed(recno, rec.data());
    }
  }
  recno_ = recno;
  eof_ = false;
  buf_ = rec;
  stored_.swap(rec);
  dirty_ = false;
  unindexed_ = false;
  pending_memos_.clear();
}

bool Table::pending_record(std::uint32_t recno, std::uint8_t* out) const {
  if (pending_count_ > 0 && recno >= pending_first_ && recno - pending_first_ < pending_count_) {
    std::memcpy(out, pending_.data() + std::size_t{recno - pending_first_} * record_length_, record_length_);
    return true;
  }
  if (recno == count_ && !written_since_append_) {
    std::memcpy(out, blank_.data(), record_length_);
    return true;
  }
  return false;
}

bool Table::hide_deleted() const { return engine().hide_deleted(); }

std::uint32_t Table::in_table(std::uint32_t r, bool forward) {
  while (r != 0 && r > count_ && r > rec_count())
    r = forward ? index_->next(order_, nullptr, r) : index_->prev(order_, nullptr, r);
  return r;
}

std::uint32_t Table::first_in_order() {
  if (order_ >= 0) return in_table(index_->first(order_), true);
  return rec_count() >= 1 ? 1 : 0;
}

std::uint32_t Table::last_in_order() {
  if (order_ >= 0) return in_table(index_->last(order_), false);
  return rec_count();
}

std::uint32_t Table::next_of(std::uint32_t recno) {
  if (order_ >= 0) return in_table(index_->next(order_, stored_.data(), recno), true);
  return recno < count_ || recno < rec_count() ? recno + 1 : 0;
}

std::uint32_t Table::prev_of(std::uint32_t recno) {
  if (order_ >= 0) return in_table(index_->prev(order_, stored_.data(), recno), false);
  return recno > 1 ? recno - 1 : 0;
}

void Table::go_to(std::uint32_t recno) {
  write_pending();
  // Going to the next record of an exclusive table may take it from the
  // read-ahead block; in a shared table another process may have changed it
  // since that block was read, so a go-to always reads the file.
  read_record(recno, exclusive_ && !eof_ && recno == recno_ + 1);
  bof_ = eof_;
}

void Table::go_top() {
  write_pending();
  if (!exclusive_) ahead_.clear();  // a new walk: what another process wrote since shows
  std::uint32_t r = first_in_order();
  if (r == 0) {
    set_eof();
    bof_ = true;
    return;
  }
  read_record(r, order_ < 0);
  while (!eof_ && hide_deleted() && deleted()) {
    r = next_of(recno_);
    if (r == 0) {
      set_eof();
      break;
    }
    read_record(r, order_ < 0);
  }
  bof_ = eof_;
}

void Table::go_bottom() {
  write_pending();
  std::uint32_t r = last_in_order();
  if (r == 0) {
    set_eof();
    bof_ = true;
    return;
  }
  read_record(r);
  while (!eof_ && hide_deleted() && deleted()) {
    r = prev_of(recno_);
    if (r == 0) {
      set_eof();
      bof_ = true;
      return;
    }
    read_record(r);
  }
  bof_ = eof_;
}

void Table::skip(long n) {
  write_pending();
  if (n == 0) {
    if (!eof_) read_record(recno_);
    return;
  }
  bof_ = false;
  if (n > 0) {
    while (n > 0 && !eof_) {
      std::uint32_t r = next_of(recno_);
      if (r == 0) {
        set_eof();
        return;
      }
      read_record(r, order_ < 0);
      if (hide_deleted() && deleted() && !eof_) continue;
      --n;
    }
    return;
  }
  if (eof_) {
    go_bottom();
    if (eof_) return;
    ++n;
  }
  while (n < 0) {
    std::uint32_t r = prev_of(recno_);
    while (r != 0) {
      read_record(r);
      if (eof_ || !(hide_deleted() && deleted())) break;
      r = prev_of(recno_);
    }
    if (r == 0) {
      // Ran off the top: BOF on the first visible record.
      go_top();
      bof_ = true;
      return;
    }
    ++n;
  }
}

}  // namespace xbase
