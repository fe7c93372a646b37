// An open DBF table with its memo file and structural index: the current
// record buffer, navigation in record or tag order, record writes, locks.
//
// Invariants:
// - buf_ holds the current record (the blank phantom record at EOF);
//   stored_ holds it as last read from or written to the file.
// - dirty_ means buf_ (or a pending memo) differs from what the file holds
//   and must be written before the area moves, locks, appends or closes.
// - In a shared table a record can only be changed while its lock is held.
//
// The methods live in table_open, table_create, table_navigate, table_fields,
// table_write, table_locks, table_append and table_order (.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "xbase/index.h"
#include "xbase/memo_file.h"
#include "xbase/error.h"
#include "xbase/read_ahead.h"
#include "xbase/record.h"

namespace xbase {

class Table {
 public:
  // The files of one table: the path text the caller gave and the native
  // paths of the table, its memo file and its index file.
  struct Files {
    std::string display, dbf, fpt, cdx;
  };
  // Raises Error: NotFound, SharingViolation, Damaged.
  static std::unique_ptr<Table> open(const Files& files, const std::string& alias, bool exclusive,
                                     bool with_index);
  // Writes a new empty table (and memo file when it has memo fields),
  // removing an index file of the old table of that name.
  static void create(const Files& files, const std::vector<FieldDef>& fields);

  ~Table();  // closes, swallowing errors; call close() to see them
  void close();

  const std::string& path() const { return display_; }
  const std::string& file() const { return native_; }
  bool exclusive() const { return exclusive_; }
  const RecordLayout& layout() const { return layout_; }
  // Layout positions of the user-visible fields, in field order.
  const std::vector<std::size_t>& visible() const { return visible_; }

  void go_to(std::uint32_t recno);
  void go_top();
  void go_bottom();
  void skip(long n);
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  std::uint32_t recno() const { return recno_; }
  std::uint32_t rec_count() const;
  bool deleted() const { return buf_[0] == '*'; }

  // Fields by layout position; memo fields give their texts.
  Value get(std::size_t i) const;
  void put(std::size_t i, const Value& v);
  void check_put(std::size_t i, const Value& v) const;
  // The data-type or width error put() would raise for this value, with no
  // record or lock needed.
  void check_value(std::size_t i, const Value& v) const;
  void set_deleted(bool on);
  // Stores a field's bytes as they are (copies between tables of one layout).
  void put_raw(std::size_t i, const std::uint8_t* bytes);

  bool append_blank();
  bool lock_record();
  void unlock_all();
  void commit();
  void flush();
  void discard_pending();
  // The current record's bytes (as the buffer holds them).
  const std::vector<std::uint8_t>& record() const { return buf_; }

  CdxIndex* index() const { return index_.get(); }
  void create_tag(std::string_view tag, std::string_view key_expression);
  void set_order(std::string_view tag);
  std::string order() const;
  bool seek(const Value& key, bool soft = false);

 private:
  Table() = default;
  void parse_header(const std::vector<std::uint8_t>& head, std::uint64_t file_size);
  // Into buf_/stored_, or the phantom record. `in_order`: a walk through the
  // file in record order, which may take the record from the read-ahead block.
  void read_record(std::uint32_t recno, bool in_order = false);
  void set_eof();
  void write_pending();                     // writes a dirty buffer with memos and keys
  // Shared: the appended record is in the file; its count goes to the header
  // and the append lock is released.
  void finish_append();
  void release_append_lock();
  // Record bytes to the file; in an exclusive table they may wait in
  // pending_ until flush_writes(), which every read of the file calls first.
  void write_record(std::uint32_t recno, const std::uint8_t* rec);
  void flush_writes();
  // Exclusive tables: copies a record not yet in the file (waiting in
  // pending_, or the blank append) into `out`.
  bool pending_record(std::uint32_t recno, std::uint8_t* out) const;
  // Header bytes 0-31 (and the EOF mark when exclusive); `count_known`: count_
  // is the file's record count (no need to ask for its size).
  void write_header(bool count_known = false);
  void check_writable(bool need_lock) const;
  bool holds_lock(std::uint32_t recno) const;
  void release_record_locks();
  std::uint32_t count_from_size() const;
  std::uint32_t memo_block(std::size_t i, const std::uint8_t* rec) const;
  bool hide_deleted() const;
  // Moves from the current record in the controlling order; 0 when none.
  std::uint32_t next_of(std::uint32_t recno);
  std::uint32_t prev_of(std::uint32_t recno);
  // Passes over index entries of records the table does not hold (an index
  // out of step with its table), moving on in the given direction.
  std::uint32_t in_table(std::uint32_t recno, bool forward);
  std::uint32_t first_in_order();
  std::uint32_t last_in_order();
  bool key_matches(const Value& key);
  void assign_autoincrement(std::vector<std::uint8_t>& rec);

  Files files_;
  std::string display_, native_, alias_;
  platform::File dbf_;
  std::unique_ptr<MemoFile> memo_;
  std::unique_ptr<CdxIndex> index_;
  bool exclusive_ = true;
  bool open_ = false;

  std::uint8_t header_[32] = {};
  std::uint32_t header_length_ = 0;
  std::uint32_t record_length_ = 0;
  RecordLayout layout_;
  std::vector<std::size_t> visible_;
  std::vector<std::uint8_t> blank_;

  mutable std::uint32_t count_ = 0;  // exclusive tables: records, including unwritten appends
  std::uint32_t recno_ = 1;
  bool eof_ = true, bof_ = true;
  std::vector<std::uint8_t> buf_, stored_;
  std::vector<std::uint8_t> io_;  // the record being read
  mutable std::vector<std::uint8_t> check_scratch_;  // where check_value() encodes
  ReadAhead ahead_;
  static constexpr std::size_t kPendingBytes = 64 * 1024;
  std::vector<std::uint8_t> pending_;  // exclusive: records pending_first_.. not yet in the file
  std::uint32_t pending_first_ = 0, pending_count_ = 0;
  bool dirty_ = false;
  bool unindexed_ = false;  // appended, keys not yet inserted
  bool written_since_append_ = true;  // exclusive: the appended record exists in the file
  // Shared: the append lock is held for the appended record recno_, which is
  // not in the file yet (it goes there once, whole, when first written).
  bool append_locked_ = false;
  std::map<std::size_t, std::string> pending_memos_;

  std::map<std::uint32_t, std::uint64_t> locks_;  // record -> lock offset
  bool header_dirty_ = false;  // exclusive: header (and EOF mark) to write at close
  bool dbf_changed_ = false;   // something written since the last fsync
  int order_ = -1;
};

}  // namespace xbase
