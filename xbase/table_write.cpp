// Writing the record buffer: memos, then keys, then the record; exclusive
// tables gather consecutive records before they go to the file. The header
// and the commit and flush points that bring the file up to date.
#include "xbase/table.h"

#include <cstring>

#include "platform/clock.h"
#include "xbase/assert.h"
#include "xbase/byte_order.h"
#include "xbase/dbf_format.h"

namespace xbase {

void Table::write_pending() {
  if (!dirty_ || eof_) {
    dirty_ = false;
    return;
  }
  check_writable(false);
  if (!pending_memos_.empty()) {
    for (auto& [i, text] : pending_memos_) {
      std::uint32_t old = memo_block(i, stored_.data());
      std::uint32_t block = memo_->write(old, text, !exclusive_);
      encode_field(layout_, i, Value::number(block, 10, 0), buf_.data(), display_);
    }
    pending_memos_.clear();
  }
  // The keys go first: an index that refuses the change (a damaged page, a
  // key that cannot be evaluated) leaves the record unwritten as well.
  if (index_) {
    const std::uint8_t* old = unindexed_ ? nullptr : stored_.data();
    index_->record_written(recno_, old, buf_.data());
    try {
      write_record(recno_, buf_.data());
    } catch (...) {
      // The record could not be written: its keys go back to what the file
      // holds, so that the index never lists content the table lacks.
      try {
        index_->record_written(recno_, buf_.data(), old);
      } catch (...) {
      }
      throw;
    }
  } else {
    write_record(recno_, buf_.data());
  }
  unindexed_ = false;
  stored_ = buf_;
  dbf_changed_ = true;
  written_since_append_ = true;
  dirty_ = false;
  if (append_locked_) finish_append();
}

void Table::write_record(std::uint32_t recno, const std::uint8_t* rec) {
  XBASE_ASSERT(holds_lock(recno));  // shared tables change locked records only
  ahead_.written(recno, rec);
  if (!exclusive_ || index_) {
    // Shared tables: other programs read the file. Indexed tables: the keys
    // were just written, so the record goes to the file now; a failure then
    // belongs to this record alone and its keys can be taken back.
    flush_writes();
    try {
      dbf_.write_at(header_length_ + std::uint64_t{recno - 1} * record_length_, rec, record_length_);
    } catch (...) {
      ahead_.forget();  // the copies hold a record the file may lack
      throw;
    }
    return;
  }
  // No other program sees an exclusive table before its commit or close:
  // records written one after another go to the file together.
  const bool held = pending_count_ > 0 && recno >= pending_first_ && recno - pending_first_ < pending_count_;
  if (!held && !(pending_count_ > 0 && recno == pending_first_ + pending_count_)) {
    flush_writes();
    pending_first_ = recno;
  }
  const std::size_t at = std::size_t{recno - pending_first_} * record_length_;
  if (!held) {
    pending_.resize(at + record_length_);
    ++pending_count_;
  }
  std::memcpy(pending_.data() + at, rec, record_length_);
  if (pending_.size() >= kPendingBytes) flush_writes();
}

void Table::flush_writes() {
  if (pending_count_ == 0) return;
  const std::uint32_t n = pending_count_;
  pending_count_ = 0;
  try {
    dbf_.write_at(header_length_ + std::uint64_t{pending_first_ - 1} * record_length_, pending_.data(),
                  std::size_t{n} * record_length_);
  } catch (...) {
    // The table cannot take the records (a full disk): it keeps the records
    // that are wholly in the file, and no header is written counting more.
    pending_.clear();
    ahead_.forget();
    try {
      count_ = count_from_size();
      dbf_.truncate(header_length_ + std::uint64_t{count_} * record_length_);
      written_since_append_ = true;
      if (!eof_ && recno_ > count_) set_eof();  // the current record was among them
    } catch (...) {
    }
    throw;
  }
  pending_.clear();
}

void Table::write_header(bool count_known) {
  flush_writes();
  const platform::LocalDateTime now = platform::now();
  const std::uint32_t count = exclusive_ || count_known ? count_ : count_from_size();
  header_[dbf::kDateOff] = static_cast<std::uint8_t>(layout_.vfp ? now.year % 100 : now.year - 1900);
  header_[dbf::kDateOff + 1] = static_cast<std::uint8_t>(now.month);
  header_[dbf::kDateOff + 2] = static_cast<std::uint8_t>(now.day);
  put32(header_ + dbf::kCountOff, count);
  put16(header_ + dbf::kHeaderLengthOff, header_length_);
  put16(header_ + dbf::kRecordLengthOff, record_length_);
  std::uint8_t flags = index_ ? dbf::kFlagStructuralCdx : 0;
  if (layout_.vfp && memo_) flags |= dbf::kFlagHasMemo;
  header_[dbf::kTableFlagsOff] = flags;
  dbf_.write_at(0, header_, dbf::kHeaderSize);
  if (exclusive_) {
    const std::uint64_t end = header_length_ + std::uint64_t{count} * record_length_;
    const std::uint8_t eof = dbf::kEofMark;
    dbf_.write_at(end, &eof, 1);
    dbf_.truncate(end + 1);
    header_dirty_ = false;
  }
  dbf_changed_ = true;
}

void Table::commit() {
  write_pending();
  flush_writes();
  if (exclusive_ && header_dirty_) write_header();
  if (!exclusive_) release_record_locks();
}

void Table::flush() {
  write_pending();
  flush_writes();
  if (exclusive_ && header_dirty_) write_header();
  if (index_) index_->flush();
  if (memo_) memo_->sync();
  if (dbf_changed_) {
    dbf_.sync();
    dbf_changed_ = false;
  }
}

}  // namespace xbase
