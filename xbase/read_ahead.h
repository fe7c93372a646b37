// Records read in blocks for walks in record order, so that a scan costs one
// read per block instead of one per record.
//
// What a block holds may go stale in two ways, and neither may show:
// - this process writes the table through another work area: every table
//   file has a process-wide write generation, and a block read under an
//   older generation is not used;
// - another process writes: in a shared table a block serves only the walk
//   in record order that read it (from a go-top or the record reached by any
//   other move); a lock, a go-to and a seek read the file itself and drop
//   the block, as does a read of any record beyond the count last seen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"

namespace xbase {

class ReadAhead {
 public:
  // The table file (its native path names the write generation), where the
  // records begin and their length.
  void configure(const std::string& native_path, std::uint64_t data_start, std::uint32_t record_length);

  // Copies record `recno` into `out` when a current block holds it.
  bool fetch(std::uint32_t recno, std::uint8_t* out) const;
  // Where a current block holds record `recno` (valid until the next fill),
  // or null.
  const std::uint8_t* peek(std::uint32_t recno) const;
  // Reads a block from record `recno` on, at most `available` records (those
  // known to exist). Returns whether the block holds `recno`.
  bool fill(const platform::File& file, std::uint32_t recno, std::uint32_t available);

  // After this table wrote a record: a held copy follows it.
  void written(std::uint32_t recno, const std::uint8_t* rec);
  // After a record was read from the file itself: a held copy follows it.
  void refreshed(std::uint32_t recno, const std::uint8_t* rec);
  // A table file made anew: blocks read from the old one are dropped.
  static void file_replaced(const std::string& native_path);
  // Drops the block. The walk that goes on from here reads small blocks
  // first, doubling up to the full size while it is not interrupted, so a
  // walk that takes a lock at every record reads no more than it uses.
  void clear() {
    count_ = 0;
    next_bytes_ = 0;
  }

 private:
  std::uint64_t* generation_ = nullptr;  // the file's process-wide write generation
  std::uint64_t seen_ = 0;               // the generation the block was read under
  std::uint64_t data_start_ = 0;
  std::uint32_t record_length_ = 0;
  std::uint32_t first_ = 0, count_ = 0;  // records first_ .. first_+count_-1
  std::size_t next_bytes_ = 0;           // the size of the next block (0: one record)
  std::vector<std::uint8_t> block_;
};

}  // namespace xbase
