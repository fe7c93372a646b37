// Reading and changing the fields of the current record buffer. A change
// needs the record's lock (shared tables) and reaches the file only when the
// buffer is written.
#include "xbase/table.h"

#include <cstring>

#include "xbase/byte_order.h"
#include "xbase/dbf_format.h"

namespace xbase {

// Gives a memo field's block number from record bytes, 0 meaning no memo. A 4-byte field holds it
// as a binary number, a wider one as decimal digits padded with leading spaces: "       123" gives
// 123, all spaces give 0.
std::uint32_t Table::memo_block(std::size_t i, const std::uint8_t* rec) const {
  const FieldDef& f = layout_.fields[i];
  const std::uint8_t* p = rec + layout_.offsets[i];
  if (f.length == 4) return get32(p);
  if (p[0] == 0) return 0;
  std::uint64_t v = 0;
  bool any = false;
  for (int k = 0; k < f.length; ++k) {
    // Spaces count only as padding before the first digit, so "12        " is refused rather than
    // read as 12.
    if (p[k] == ' ') {
      if (any) throw Error(ErrorKind::Damaged, display_, "memo pointer of field " + f.name + " is not a number");
      continue;
    }
    if (p[k] < '0' || p[k] > '9')
      throw Error(ErrorKind::Damaged, display_, "memo pointer of field " + f.name + " is not a number");
    any = true;
    v = v * 10 + (p[k] - '0');
  }
  // Ten digits can reach 9999999999, which fits the 64-bit sum but not a 32-bit block number.
  if (v > 0xFFFFFFFFu) throw Error(ErrorKind::Damaged, display_, "memo pointer of field " + f.name + " out of range");
  return static_cast<std::uint32_t>(v);
}

Value Table::get(std::size_t i) const {
  if (is_memo_type(layout_.fields[i].type)) {
    // A text put but not yet written wins, because buf_ still holds the old block number until
    // then.
    auto it = pending_memos_.find(i);
    if (it != pending_memos_.end()) return Value(it->second);
    std::uint32_t block = memo_block(i, buf_.data());
    if (block == 0 || !memo_) return Value(std::string());
    try {
      return Value(memo_->read(block));
    } catch (const Error& e) {
      throw Error(ErrorKind::Damaged, display_, std::string(e.what()) + " (field " + layout_.fields[i].name + ")");
    }
  }
  return decode_field(layout_, i, buf_.data());
}

void Table::check_writable(bool need_lock) const {
  // Checked even when no lock is needed, so append_blank() is refused too.
  if (index_) {
    std::string why = index_->write_refusal();
    if (!why.empty()) throw Error(ErrorKind::Unsupported, display_, "table cannot be written: " + why);
  }
  if (need_lock) {
    if (eof_) throw Error(ErrorKind::Unlocked, display_, "no current record to write (end of file)");
    if (!holds_lock(recno_))
      throw Error(ErrorKind::Unlocked, display_, "record " + std::to_string(recno_) + " is not locked");
  }
}

void Table::check_value(std::size_t i, const Value& v) const {
  const FieldDef& f = layout_.fields[i];
  if (is_memo_type(f.type)) {
    if (!v.is_text()) throw Error(ErrorKind::DataType, display_, "data type error: field " + f.name + " takes text");
    return;
  }
  // A trial encoding into scratch space raises what put() would raise and leaves buf_ untouched.
  check_scratch_.resize(record_length_);
  encode_field(layout_, i, v, check_scratch_.data(), display_);
}

void Table::check_put(std::size_t i, const Value& v) const {
  check_writable(true);
  check_value(i, v);
}

void Table::put(std::size_t i, const Value& v) {
  check_writable(true);
  const FieldDef& f = layout_.fields[i];
  if (is_memo_type(f.type)) {
    if (!v.is_text()) throw Error(ErrorKind::DataType, display_, "data type error: field " + f.name + " takes text");
    pending_memos_[i] = v.text();
  } else {
    encode_field(layout_, i, v, buf_.data(), display_);
  }
  dirty_ = true;
}

void Table::set_deleted(bool on) {
  check_writable(true);
  buf_[0] = on ? dbf::kDeleted : dbf::kLive;
  dirty_ = true;
}

void Table::put_raw(std::size_t i, const std::uint8_t* bytes) {
  check_writable(true);
  // The caller must supply the field's full length in bytes. For a memo field this copies only the
  // block number, and a text waiting in pending_memos_ still hides it from get().
  std::memcpy(buf_.data() + layout_.offsets[i], bytes, layout_.fields[i].length);
  dirty_ = true;
}

void Table::discard_pending() {
  if (!dirty_) return;
  pending_memos_.clear();
  // After append_blank(), stored_ is the blank record with its autoincrement values, so those
  // survive.
  buf_ = stored_;
  // An appended record stays appended: it is stored blank (with its keys).
  dirty_ = unindexed_ || !written_since_append_;
}

}  // namespace xbase
