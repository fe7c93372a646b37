/*
 * Keeps a block of records in memory, filled by the caller's thread and hashed by several. Asking
 * for a position outside the block refills it and opens a round: workers wake, they and the caller
 * take batches through one shared index, and the caller waits until each worker has reported back.
 * Because of that wait, workers can read the block and its size without the lock: the caller
 * changes them only between rounds.
 */
#include "itemfeed/received_records.h"

#include <algorithm>
#include <cassert>

namespace itemfeed {
namespace {

// Threads beside the caller's that render and hash: a few, so that the
// digests of a block cost a fraction of reading it.
unsigned worker_count(std::uint32_t records) {
  if (records < 2048) return 0;
  // The core count may come back as 0 when unknown, which gives no workers, like a single core; 2
  // cores give one worker and 8 give three.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 1 ? std::min(cores - 1, 3u) : 0;
}

}  // namespace

ReceivedRecords::ReceivedRecords(xbase::WorkArea& table, const RecordLayout& layout)
    : table_(table), count_(table.rec_count()) {
  block_.reserve(kBlock);
  for (std::uint32_t i = 0; i < std::min(kBlock, count_); ++i) block_.emplace_back(layout);
  for (unsigned i = worker_count(count_); i > 0; --i) workers_.emplace_back([this] { work(); });
}

ReceivedRecords::~ReceivedRecords() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& t : workers_) t.join();
}

ReceivedRecords::Record& ReceivedRecords::at(std::uint32_t position) {
  assert(position >= 1 && position <= count_);
  // With positions 1 to 4096 held, 4097 starts a new block; in a table of 5000 records that block
  // holds 904.
  if (position >= first_ + held_ || position < first_) {
    if (read_error_ && position == first_ + held_) std::rethrow_exception(read_error_);
    fill(position);
    if (held_ == 0) std::rethrow_exception(read_error_);
  }
  return block_[position - first_];
}

void ReceivedRecords::fill(std::uint32_t first) {
  first_ = first;
  held_ = 0;
  read_error_ = nullptr;
  const std::uint32_t wanted = std::min<std::uint32_t>(kBlock, count_ - first + 1);
  for (; held_ < wanted; ++held_) {
    Record& record = block_[held_];
    try {
      table_.go_to(first + held_);
      record.deleted = table_.deleted();
      record.values.capture(table_);
    } catch (...) {
      read_error_ = std::current_exception();
      break;
    }
  }
  if (held_ == 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    next_ = 0;
    // Every worker is counted, even one that will find no records left, so a late waker cannot
    // miss a round.
    busy_ = static_cast<unsigned>(workers_.size());
    digest_error_ = nullptr;
    ++round_;
  }
  start_.notify_all();
  digest_share(digester_);
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [this] { return busy_ == 0; });
  if (digest_error_) std::rethrow_exception(digest_error_);
}

void ReceivedRecords::digest_share(RecordDigester& digester) {
  for (;;) {
    std::uint32_t i;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (next_ >= held_) return;
      // A few records at a time: the lock is taken once for them.
      i = next_;
      next_ = std::min(held_, next_ + 16);
    }
    const std::uint32_t end = std::min(held_, i + 16);
    try {
      for (; i < end; ++i) {
        Record& record = block_[i];
        record.md5 = digester.digest(record.values.render(), record.deleted);
      }
    } catch (...) {
      // An exception leaving a thread's function would end the program, so the first one is kept
      // for fill() to raise in the caller.
      std::lock_guard<std::mutex> lock(mutex_);
      if (!digest_error_) digest_error_ = std::current_exception();
    }
  }
}

void ReceivedRecords::work() {
  RecordDigester digester;
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stop_ || round_ != seen; });
      if (stop_) return;
      seen = round_;
    }
    digest_share(digester);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --busy_;
    }
    finished_.notify_one();
  }
}

}  // namespace itemfeed
