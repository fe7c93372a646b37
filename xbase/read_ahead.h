// Records read in blocks for walks in record order, so that a scan costs one
// read per block instead of one per record; in an exclusive table also the
// blocks read for single records (go-tos, seeks, steps in tag order), kept so
// that later reads near them need no read of the file.
//
// What a block holds may go stale in two ways, and neither may show:
// - this process writes the table through another work area: every table
//   file has a process-wide write generation, and a block read under an
//   older generation is not used;
// - another process writes: in a shared table a block serves only the walk
//   in record order that read it (from a go-top or the record reached by any
//   other move); a lock, a go-to and a seek read the file itself and drop
//   the block, as does a read of any record beyond the count last seen.
//   Blocks are kept only where no other process writes (exclusive tables).
//
// Kept blocks take at most kKeptBytes (64 MB) of memory per table (a smaller
// table: about its size): a block's slot is its number modulo the slots
// that fit. A block whose slot is taken is read in (replacing the one
// there) only at every kReplaceAfter-th read it misses; the reads between
// take the record alone. A table larger than the bound then keeps most of
// what it kept, rather than trading blocks on every read, and a new working
// set still moves in. Every write of this table passes its record through
// written() (a kept copy follows it); a write that fails drops them all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"

namespace xbase {

class ReadAhead {
 public:
  static constexpr std::size_t kKeptBytes = 64 * 1024 * 1024;
  static constexpr std::size_t kKeptBlockBytes = 2048;
  static constexpr std::uint8_t kReplaceAfter = 4;

  // The table file (its native path names the write generation), where the
  // records begin and their length; `keep`: no other process writes the
  // file, so blocks read for single records may be kept.
  void configure(const std::string& native_path, std::uint64_t data_start, std::uint32_t record_length,
                 bool keep);

  // Copies record `recno` into `out` when a current block holds it (the
  // walk's block or a kept one).
  bool fetch(std::uint32_t recno, std::uint8_t* out);
  // Keeping blocks: reads the block holding record `recno` (of at most
  // `available` records known to exist) into its slot and copies the record
  // into `out`. False when blocks are not kept, the block's slot is taken
  // by another one that stays, or the file lacks the record.
  // The file must hold every record written so far.
  bool load(const platform::File& file, std::uint32_t recno, std::uint32_t available, std::uint8_t* out);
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
  // A write of the table failed: what the file holds is not known, and
  // every block is dropped.
  void forget();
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

  // A slot's block; its bytes are in kept_bytes_ at the slot's place, so
  // that a read can ask for them before it knows the slot holds its block.
  struct Kept {
    std::uint32_t block = 0;  // records block*per+1 .. on
    std::uint16_t count = 0;  // records held (0: the slot is free)
    std::uint8_t misses = 0;  // reads of other blocks this one withstood
  };
  std::uint8_t* kept_record(std::uint32_t recno);
  void drop_kept();
  // Slots up to `slot` (and those the `available` records need) get room.
  void grow_kept(std::size_t slot, std::uint32_t available);
  std::uint32_t kept_per_block_ = 0;  // records a kept block holds (0: none kept)
  std::size_t kept_block_bytes_ = 0;
  std::size_t kept_slots_ = 0;   // the most slots, kKeptBytes / kept_block_bytes_
  std::uint64_t kept_seen_ = 0;  // the generation the kept blocks are current at
  std::vector<Kept> kept_;       // the slots given room so far, up to kept_slots_
  std::unique_ptr<std::uint8_t[]> kept_bytes_;  // kept_.size() blocks
};

}  // namespace xbase
