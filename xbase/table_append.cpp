// Appending a blank record: counted at once in an exclusive table, written
// under the append lock with its record lock taken in a shared one; the
// autoincrement fields take their next values from the field descriptors.
#include "xbase/table.h"

#include "xbase/byte_order.h"
#include "xbase/dbf_format.h"
#include "xbase/lock_scheme.h"

namespace xbase {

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
    const lock_scheme::Range al = lock_scheme::append_lock(index_ != nullptr);
    dbf_.lock_range(al.offset, al.length, true, true);
    struct Release {
      platform::File& f;
      lock_scheme::Range r;
      ~Release() {
        try {
          f.unlock_range(r.offset, r.length);
        } catch (...) {
        }
      }
    } release{dbf_, al};
    const std::uint32_t n = count_from_size();
    release_record_locks();
    const std::uint64_t off = lock_scheme::record_lock_offset(index_ != nullptr, n + 1, header_length_, record_length_);
    if (!dbf_.lock_range(off, 1, true, false)) return false;
    locks_[n + 1] = off;
    assign_autoincrement(rec);
    dbf_.write_at(header_length_ + std::uint64_t{n} * record_length_, rec.data(), rec.size());
    ahead_.written(n + 1, rec.data());
    recno_ = n + 1;
    count_ = n + 1;
    written_since_append_ = true;
    write_header(true);  // under the append lock the count is ours
  }
  eof_ = bof_ = false;
  buf_ = rec;
  stored_ = std::move(rec);
  pending_memos_.clear();
  dirty_ = true;
  unindexed_ = true;
  return true;
}

}  // namespace xbase
