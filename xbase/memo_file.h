// The FPT memo file of a table: a header with the next free block and the
// block size, then memos of (type, length, bytes) in whole blocks.
//
// Writing keeps to what every reader of the format accepts: a memo that
// needs no more blocks than the one it replaces is written in place, a
// longer one at the next free block (which then advances); only bytes 0-3 of
// the header are ever rewritten, so the other applications' free-block lists
// stay intact. Replaced blocks are left unused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file.h"

namespace xbase {

class MemoFile {
 public:
  // Opens the memo file; `exclusive` selects the whole-file lock taken.
  // Raises Error: NotFound, SharingViolation, Damaged.
  static std::unique_ptr<MemoFile> open(const std::string& native_path, bool exclusive);
  // Writes a new memo file holding no memos (block size 64).
  static void create(const std::string& native_path, std::uint32_t block_size = 64);

  // The text of the memo starting at `block` (0: the empty text).
  std::string read(std::uint32_t block) const;
  // Stores `text` as the memo replacing the one at `old_block` (0: none) and
  // gives its block number (0 for the empty text). In a shared table the
  // file's write lock is held meanwhile.
  std::uint32_t write(std::uint32_t old_block, const std::string& text, bool shared);

  // Whether a memo starting at `block` lies wholly inside the file (a record
  // may name one whose writing a power cut lost).
  bool holds(std::uint32_t block) const;

  // fsync when anything was written since the last sync.
  void sync();
  std::uint32_t block_size() const { return block_size_; }
  const std::string& path() const { return file_.path(); }

 private:
  MemoFile(platform::File file, std::uint32_t block_size, bool flex);
  std::uint32_t read_next_free() const;
  // Length of the memo at `block`, validated against the file size.
  std::uint32_t stored_length(std::uint32_t block, std::uint64_t file_size) const;

  platform::File file_;
  std::uint32_t block_size_;
  bool flex_;  // FlexFile-style header: blocks end on a block boundary
  bool changed_ = false;
};

}  // namespace xbase
