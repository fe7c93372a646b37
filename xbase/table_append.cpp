// Appending a blank record: counted at once in an exclusive table. In a
// shared one the append lock is taken and held, with the new record's lock,
// until the record is first written: it reaches the file once, whole, and no
// other process takes its number meanwhile; a process killed before that
// leaves nothing. The autoincrement fields take their next values from the
// field descriptors.
#include "xbase/table.h"

#include <algorithm>

#include "xbase/byte_order.h"
#include "xbase/dbf_format.h"
#include "xbase/lock_scheme.h"

namespace xbase {

namespace {

// Tables of this process holding their append lock for an unwritten record.
std::vector<Table*>& appending() {
  static std::vector<Table*> tables;
  return tables;
}

}  // namespace

void Table::assign_autoincrement(std::vector<std::uint8_t>& rec) {
  for (std::size_t i = 0; i < layout_.fields.size(); ++i) {
    const FieldDef& f = layout_.fields[i];
    if (f.type != '+') continue;
    std::uint8_t d[dbf::kDescriptorSize];
    const std::uint64_t at = dbf::kHeaderSize + i * dbf::kDescriptorSize;
    dbf_.read_at(at, d, sizeof d);
    const std::uint32_t value = get32(d + dbf::kAutoincNextOff);
    const std::uint32_t step = d[dbf::kAutoincStepOff] ? d[dbf::kAutoincStepOff] : 1;
    put32(rec.data() + layout_.offsets[i], value);
    put32(d + dbf::kAutoincNextOff, value + step);
    dbf_.write_at(at + dbf::kAutoincNextOff, d + dbf::kAutoincNextOff, 4);
  }
}

bool Table::append_blank() {
  write_pending();
  check_writable(false);
  std::vector<std::uint8_t> rec = blank_;
  if (exclusive_) {
    assign_autoincrement(rec);
    ++count_;
    recno_ = count_;
    written_since_append_ = false;
    header_dirty_ = true;
  } else {
    // Another work area of this process appending to the file writes its
    // record first, as it would before any other process could append.
    for (Table* t : std::vector<Table*>(appending()))
      if (t != this && t->native_ == native_) t->write_pending();
    const lock_scheme::Range al = lock_scheme::append_lock(index_ != nullptr);
    if (!dbf_.lock_range(al.offset, al.length, true, false)) {
      // Waiting while holding another table's append lock could deadlock
      // with a process appending to the two tables in the other order: the
      // records those locks are held for are written first.
      for (Table* t : std::vector<Table*>(appending()))
        if (t != this) t->write_pending();
      dbf_.lock_range(al.offset, al.length, true, true);
    }
    append_locked_ = true;
    appending().push_back(this);
    try {
      const std::uint32_t n = count_from_size();
      release_record_locks();
      const std::uint64_t off =
          lock_scheme::record_lock_offset(index_ != nullptr, n + 1, header_length_, record_length_);
      if (!dbf_.lock_range(off, 1, true, false)) {
        release_append_lock();
        return false;
      }
      locks_[n + 1] = off;
      assign_autoincrement(rec);
      recno_ = n + 1;
      count_ = n + 1;
    } catch (...) {
      release_append_lock();
      throw;
    }
  }
  eof_ = bof_ = false;
  buf_ = rec;
  stored_ = std::move(rec);
  pending_memos_.clear();
  dirty_ = true;
  unindexed_ = true;
  return true;
}

void Table::finish_append() {
  struct Release {
    Table* t;
    ~Release() { t->release_append_lock(); }
  } release{this};
  count_ = recno_;
  write_header(true);  // under the append lock the count is ours
}

void Table::release_append_lock() {
  if (!append_locked_) return;
  append_locked_ = false;
  auto& list = appending();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  const lock_scheme::Range al = lock_scheme::append_lock(index_ != nullptr);
  try {
    dbf_.unlock_range(al.offset, al.length);
  } catch (...) {
  }
}

}  // namespace xbase
