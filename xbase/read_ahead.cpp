// Read-ahead blocks of records and the process-wide write generations that
// keep them from going stale.
#include "xbase/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace xbase {

namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;

std::uint64_t* generation_of(const std::string& native_path) {
  // Entries are never removed, so the pointers stay valid.
  static std::unordered_map<std::string, std::uint64_t> generations;
  return &generations[native_path];
}

}  // namespace

void ReadAhead::configure(const std::string& native_path, std::uint64_t data_start, std::uint32_t record_length) {
  generation_ = generation_of(native_path);
  data_start_ = data_start;
  record_length_ = record_length;
  count_ = 0;
  next_bytes_ = kBlockBytes;
}

bool ReadAhead::fetch(std::uint32_t recno, std::uint8_t* out) const {
  const std::uint8_t* rec = peek(recno);
  if (rec == nullptr) return false;
  std::memcpy(out, rec, record_length_);
  return true;
}

const std::uint8_t* ReadAhead::peek(std::uint32_t recno) const {
  if (count_ == 0 || recno < first_ || recno - first_ >= count_ || seen_ != *generation_) return nullptr;
  return block_.data() + std::size_t{recno - first_} * record_length_;
}

bool ReadAhead::fill(const platform::File& file, std::uint32_t recno, std::uint32_t available) {
  count_ = 0;
  if (record_length_ == 0 || recno < 1 || recno > available) return false;
  const std::uint32_t fit = static_cast<std::uint32_t>(std::max<std::size_t>(1, next_bytes_ / record_length_));
  next_bytes_ = std::min(kBlockBytes, std::max<std::size_t>(next_bytes_, record_length_) * 2);
  const std::uint32_t want = std::min(fit, available - recno + 1);
  block_.resize(std::size_t{want} * record_length_);
  const std::size_t got = file.read_at(data_start_ + std::uint64_t{recno - 1} * record_length_, block_.data(),
                                       block_.size());
  first_ = recno;
  count_ = static_cast<std::uint32_t>(got / record_length_);
  seen_ = *generation_;
  return count_ > 0;
}

void ReadAhead::written(std::uint32_t recno, const std::uint8_t* rec) {
  if (!generation_) return;
  if (seen_ != *generation_) count_ = 0;  // another work area wrote meanwhile
  refreshed(recno, rec);
  seen_ = ++*generation_;
}

void ReadAhead::refreshed(std::uint32_t recno, const std::uint8_t* rec) {
  if (count_ > 0 && recno >= first_ && recno - first_ < count_)
    std::memcpy(block_.data() + std::size_t{recno - first_} * record_length_, rec, record_length_);
}

void ReadAhead::file_replaced(const std::string& native_path) { ++*generation_of(native_path); }

}  // namespace xbase
