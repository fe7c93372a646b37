// The records of a received table as table replication takes them, one
// position after another: read a block at a time, each record rendered and
// digested for the record-change test, the rendering and hashing of a block
// shared out among a few worker threads. Only the calling thread reaches the
// table; a record that cannot be read raises its error when its position is
// asked for, after every position before it was handed out.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "itemfeed/record_digest.h"
#include "itemfeed/record_values.h"
#include "xbase/engine.h"

namespace itemfeed {

class ReceivedRecords {
 public:
  struct Record {
    explicit Record(const RecordLayout& layout) : values(layout) {}
    RecordValues values;
    bool deleted = false;
    RecordDigester::Md5 md5{};  // of the rendered values and the deleted flag
  };

  // The table, open exclusively (nobody else changes it while it is read
  // ahead), and the layout of its fields.
  ReceivedRecords(xbase::WorkArea& table, const RecordLayout& layout);
  ~ReceivedRecords();
  ReceivedRecords(const ReceivedRecords&) = delete;
  ReceivedRecords& operator=(const ReceivedRecords&) = delete;

  // The record at `position` (from 1, up to the count the table had when
  // taken up); positions are asked for in increasing order. Valid until the
  // next call.
  Record& at(std::uint32_t position);

 private:
  static constexpr std::uint32_t kBlock = 4096;
  // Reads the block from `first` on and digests it.
  void fill(std::uint32_t first);
  // Renders and digests records of the block until none is left.
  void digest_share(RecordDigester& digester);
  void work();

  xbase::WorkArea& table_;
  const std::uint32_t count_;
  std::vector<Record> block_;
  std::uint32_t first_ = 0;          // position of block_[0]
  std::uint32_t held_ = 0;           // records of the block read
  std::exception_ptr read_error_;    // raised by the position after the block's last
  RecordDigester digester_;

  // Workers: each block is a new round; a worker takes records by `next_`.
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_, finished_;
  std::uint64_t round_ = 0;
  std::uint32_t next_ = 0;
  unsigned busy_ = 0;
  bool stop_ = false;
  std::exception_ptr digest_error_;
};

}  // namespace itemfeed
