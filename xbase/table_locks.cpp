// Record locks of a shared table, at the offsets the other applications use.
// An exclusive table holds every record.
#include "xbase/table.h"

#include "xbase/lock_scheme.h"

namespace xbase {

bool Table::holds_lock(std::uint32_t recno) const { return exclusive_ || locks_.count(recno) != 0; }

void Table::release_record_locks() {
  for (auto& [recno, off] : locks_) dbf_.unlock_range(off, 1);
  locks_.clear();
}

bool Table::lock_record() {
  if (exclusive_) return true;
  write_pending();
  release_record_locks();
  if (eof_) return false;
  const std::uint64_t off = lock_scheme::record_lock_offset(index_ != nullptr, recno_, header_length_, record_length_);
  if (!dbf_.lock_range(off, 1, true, false)) return false;
  locks_[recno_] = off;
  read_record(recno_);
  return true;
}

void Table::unlock_all() {
  write_pending();
  if (!exclusive_) release_record_locks();
}

}  // namespace xbase
