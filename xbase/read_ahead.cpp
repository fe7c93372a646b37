// Read-ahead blocks of records and the process-wide write generations that
// keep them from going stale.
#include "xbase/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace xbase {

namespace {

// Upper bound of the walk's block. With 100-byte records a full block holds 655 of them, and a
// record longer than this is still read whole, one per block.
constexpr std::size_t kBlockBytes = 64 * 1024;

// Gives the counter shared by every ReadAhead set up with this same path text; a path seen for the
// first time starts at 0.
std::uint64_t* generation_of(const std::string& native_path) {
  // Entries are never removed, so the pointers stay valid.
  static std::unordered_map<std::string, std::uint64_t> generations;
  return &generations[native_path];
}

}  // namespace

void ReadAhead::configure(const std::string& native_path, std::uint64_t data_start, std::uint32_t record_length,
                          bool keep) {
  generation_ = generation_of(native_path);
  data_start_ = data_start;
  record_length_ = record_length;
  count_ = 0;
  // The first walk after set-up starts with a full block; only clear() makes it start small.
  next_bytes_ = kBlockBytes;
  kept_.clear();
  kept_bytes_.reset();
  kept_per_block_ = 0;
  if (keep && record_length > 0) {
    // Whole records per kept block: 100-byte records give 20, so blocks of 2000 bytes and 33554
    // slots. A record longer than kKeptBlockBytes gets a block of its own, and the upper limit
    // keeps the number within the 16 bits of Kept::count.
    kept_per_block_ = static_cast<std::uint32_t>(std::clamp<std::size_t>(kKeptBlockBytes / record_length, 1, 0xFFFF));
    kept_block_bytes_ = std::size_t{kept_per_block_} * record_length;
    kept_slots_ = std::max<std::size_t>(1, kKeptBytes / kept_block_bytes_);
  }
  kept_seen_ = *generation_;
}

bool ReadAhead::fetch(std::uint32_t recno, std::uint8_t* out) {
  const std::uint8_t* rec = peek(recno);
  if (rec == nullptr) rec = kept_record(recno);
  if (rec == nullptr) return false;
  std::memcpy(out, rec, record_length_);
  return true;
}

// Maps a record to its slot by arithmetic alone. With 20 records per block, record 45 is at
// position 4 of block 2. As several blocks share a slot, the stored block number must match too,
// and a block cut short by the end of the file may not reach the position.
std::uint8_t* ReadAhead::kept_record(std::uint32_t recno) {
  if (kept_per_block_ == 0 || recno < 1) return nullptr;
  if (kept_seen_ != *generation_) {
    drop_kept();
    return nullptr;
  }
  const std::uint32_t block = (recno - 1) / kept_per_block_;
  const std::size_t slot = block % kept_slots_;
  if (slot >= kept_.size()) return nullptr;
  const std::uint32_t at = (recno - 1) % kept_per_block_;
  std::uint8_t* rec = kept_bytes_.get() + slot * kept_block_bytes_ + std::size_t{at} * record_length_;
  // The address depends only on the record number, so the bytes are requested while the slot's
  // entry is still being checked; a wrong guess costs only the prefetch.
  __builtin_prefetch(rec);
  const Kept& k = kept_[slot];
  if (k.count == 0 || k.block != block || at >= k.count) return nullptr;
  return rec;
}

void ReadAhead::grow_kept(std::size_t slot, std::uint32_t available) {
  const std::size_t blocks = (std::size_t{available} + kept_per_block_ - 1) / kept_per_block_;
  // At least doubling keeps the copying rare when the table grows by appends. The cap still leaves
  // room for `slot`, which is a remainder of kept_slots_.
  const std::size_t slots = std::min(kept_slots_, std::max({slot + 1, blocks, kept_.size() * 2}));
  auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(slots * kept_block_bytes_);
  // kept_ must still have its old size here, since it tells how many blocks to carry over. The
  // bytes of the new slots stay uninitialized, which is harmless because their count is 0.
  if (!kept_.empty()) std::memcpy(bytes.get(), kept_bytes_.get(), kept_.size() * kept_block_bytes_);
  kept_bytes_ = std::move(bytes);
  kept_.resize(slots);
}

bool ReadAhead::load(const platform::File& file, std::uint32_t recno, std::uint32_t available, std::uint8_t* out) {
  if (kept_per_block_ == 0 || recno < 1 || recno > available) return false;
  if (kept_seen_ != *generation_) drop_kept();
  const std::uint32_t block = (recno - 1) / kept_per_block_;
  const std::size_t slot = block % kept_slots_;
  if (slot >= kept_.size()) grow_kept(slot, available);
  Kept& k = kept_[slot];
  // The block in the slot withstands three misses and gives way at the fourth. Hits in between do
  // not reset the tally; only loading a block does.
  if (k.count > 0 && k.block != block && ++k.misses < kReplaceAfter) return false;
  k.misses = 0;
  std::uint8_t* bytes = kept_bytes_.get() + slot * kept_block_bytes_;
  const std::uint32_t first = block * kept_per_block_ + 1;
  const std::uint32_t want = std::min(kept_per_block_, available - first + 1);
  // The slot is marked free before its bytes are overwritten, so a read that ends in an exception
  // leaves no half-replaced block that looks valid.
  k.count = 0;
  const std::size_t got =
      file.read_at(data_start_ + std::uint64_t{first - 1} * record_length_, bytes, std::size_t{want} * record_length_);
  k.block = block;
  // Only whole records count; a partial one at the end of the file is left out.
  k.count = static_cast<std::uint16_t>(got / record_length_);
  const std::uint32_t at = recno - first;
  if (at >= k.count) return false;
  std::memcpy(out, bytes + std::size_t{at} * record_length_, record_length_);
  return true;
}

void ReadAhead::drop_kept() {
  for (Kept& k : kept_) k.count = 0;
  if (generation_) kept_seen_ = *generation_;
}

void ReadAhead::forget() {
  count_ = 0;
  drop_kept();
}

const std::uint8_t* ReadAhead::peek(std::uint32_t recno) const {
  // The count is tested first because generation_ is null until configure(), and `recno < first_`
  // comes before the unsigned subtraction, which would otherwise wrap.
  if (count_ == 0 || recno < first_ || recno - first_ >= count_ || seen_ != *generation_) return nullptr;
  return block_.data() + std::size_t{recno - first_} * record_length_;
}

bool ReadAhead::fill(const platform::File& file, std::uint32_t recno, std::uint32_t available) {
  count_ = 0;
  if (record_length_ == 0 || recno < 1 || recno > available) return false;
  // After clear() the size is 0, which gives one record; uninterrupted fills then take 2, 4, 8 and
  // so on up to kBlockBytes.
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
  // Another work area wrote meanwhile: what was read before is stale.
  if (seen_ != *generation_) count_ = 0;
  // Both staleness tests must come before the generation is raised below: afterwards both blocks
  // are marked current, and old contents would pass as fresh.
  if (kept_seen_ != *generation_) drop_kept();
  refreshed(recno, rec);
  // A record just past a kept block's last one extends it (an append).
  if (kept_per_block_ > 0 && recno > 1 && kept_record(recno) == nullptr && kept_record(recno - 1) != nullptr &&
      (recno - 1) % kept_per_block_ != 0) {
    // Record recno - 1 is held and recno is not, though both fall in the same block, so k.count is
    // exactly the position of the new record.
    const std::size_t slot = ((recno - 1) / kept_per_block_) % kept_slots_;
    Kept& k = kept_[slot];
    std::memcpy(kept_bytes_.get() + slot * kept_block_bytes_ + std::size_t{k.count} * record_length_, rec,
                record_length_);
    ++k.count;
  }
  // Raising the shared counter makes the blocks of other work areas stale, while this object's own
  // copies, just updated, move along with it.
  seen_ = kept_seen_ = ++*generation_;
}

void ReadAhead::refreshed(std::uint32_t recno, const std::uint8_t* rec) {
  // The generation is not checked here: a stale block may be patched, but peek() goes on refusing
  // it.
  if (count_ > 0 && recno >= first_ && recno - first_ < count_)
    std::memcpy(block_.data() + std::size_t{recno - first_} * record_length_, rec, record_length_);
  if (std::uint8_t* kept = kept_record(recno)) std::memcpy(kept, rec, record_length_);
}

// Objects already configured for this path notice the new number at their next lookup and treat
// what they hold as stale.
void ReadAhead::file_replaced(const std::string& native_path) { ++*generation_of(native_path); }

}  // namespace xbase
