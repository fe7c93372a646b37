// The table engine's public face: work areas over DBF tables with their FPT
// memo file and structural CDX index, opened under aliases.
//
// Paths are the system's Windows-style texts ("c:\vovozi\se_prod.dbf"); the
// engine maps them through platform::native_path, so names match without
// regard to letter case. A path that begins with "mem:" names a temporary
// table kept by the engine for the life of the process (or until dropped);
// it has the same interface as a table on disk.
//
// Conventions the programs rely on:
// - A table is opened shared or exclusive. Shared opens follow the reference
//   driver's lock scheme so that other applications see our locks.
// - At end of file the current record is the blank phantom record: get()
//   returns blanks / 0 / empty date / false / "".
// - A record changed through put(), delete_record() or recall() is written
//   (with every index tag) when the area moves, locks, appends, commits or
//   closes. In a shared table a write needs the record's lock.
// - Deleted records stay visible unless the process-wide hide-deleted switch
//   is on; then go_top, skip, seek and copy pass over them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/error.h"
#include "xbase/field_def.h"
#include "xbase/value.h"

namespace xbase {

class Table;  // implementation
namespace inspect {
struct Access;  // xbase/inspect.h
}  // namespace inspect

class WorkArea {
 public:
  const std::string& alias() const { return alias_; }
  // A work area whose open was refused by a sharing violation holds no table:
  // it is at EOF with no records and no fields.
  bool has_table() const { return table_ != nullptr; }
  std::string path() const;  // the Windows path text it was opened with
  bool exclusive() const;

  // Structure.
  std::size_t field_count() const;
  const FieldDef& field(std::size_t i) const;
  // Position of a field by name, without regard to case; -1 when absent.
  int field_index(std::string_view name) const;

  // Navigation (record numbers are 1-based).
  void go_to(std::uint32_t recno);
  void go_top();
  void go_bottom();
  void skip(long n = 1);
  bool eof() const;
  bool bof() const;
  std::uint32_t recno() const;      // rec_count()+1 at EOF
  std::uint32_t rec_count() const;  // from the file size, as the reference does
  bool deleted() const;

  // Field values of the current record.
  Value get(std::size_t i) const;
  Value get(std::string_view name) const;  // unknown name raises Error
  // The bytes of field i as the current record holds them, valid until the
  // area moves or its record changes (a memo field: its block pointer).
  std::string_view field_bytes(std::size_t i) const;
  void put(std::size_t i, const Value& v);
  void put(std::string_view name, const Value& v);
  // Raises the error put() would raise for this value, without writing.
  void check_put(std::size_t i, const Value& v) const;
  // Raises the DataType/DataWidth error put() would raise for this value;
  // needs no current record and no lock (checks before anything is locked).
  void check_value(std::size_t i, const Value& v) const;
  void delete_record();
  void recall();

  // Locks and writes.
  // Appends a blank record and makes it current; in a shared table waits for
  // the append lock and locks the new record. False when refused.
  bool append_blank();
  // One request for the current record's lock, releasing the area's other
  // record locks; the record is re-read. Exclusive tables: true at once.
  bool lock_record();
  void unlock_all();
  // Writes the pending record, header and index pages, then releases locks.
  void commit();
  // Makes everything written so far durable (fsync of every changed file).
  void flush();
  // Forgets the unwritten changes of the current record.
  void discard_pending();

  // Index tags of the structural CDX.
  bool has_tag(std::string_view tag) const;
  std::vector<std::string> tag_names() const;
  std::string tag_key_expression(std::string_view tag) const;
  // Creates (or replaces) a tag: ascending, not unique, no FOR, all records.
  void create_tag(std::string_view tag, std::string_view key_expression);
  // Makes a tag the controlling order; an empty name restores record order.
  void set_order(std::string_view tag);
  std::string order() const;
  // Seeks on the controlling tag; texts match as a prefix of the key. Not
  // found: EOF on the phantom record. A value of the other kind than the key
  // is converted to the key's type.
  bool seek(const Value& key);
  // With `soft`, a key that is not found leaves the area on the first record
  // whose key comes after it (EOF when there is none); the result still tells
  // whether the key was found.
  bool seek(const Value& key, bool soft);

  WorkArea(std::string alias, std::unique_ptr<Table> table);
  ~WorkArea();
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;

 private:
  friend class Engine;
  friend struct inspect::Access;
  Table* table() const { return table_.get(); }
  Table& need() const;  // raises Error(NoTable) for an empty area
  std::size_t layout_index(std::size_t visible_position) const;
  std::size_t layout_index(std::string_view name) const;

  std::string alias_;
  std::unique_ptr<Table> table_;
};

// Process-wide state: the work areas, the current one, and the switches.
class Engine {
 public:
  // Opens a table in a new work area under the alias and makes it current.
  // Raises Error: NotFound, Damaged, Alias (alias in use), SharingViolation
  // (another process holds the file; the area is NOT created then).
  WorkArea& open(std::string_view path, std::string_view alias, bool exclusive);
  // A new, empty work area under the alias, made current (refused opens).
  WorkArea& open_empty(std::string_view alias);

  WorkArea* find(std::string_view alias);  // without regard to case
  WorkArea& select(std::string_view alias);  // raises Error(Alias) when absent
  void select(WorkArea& area);
  WorkArea* current();
  void close(std::string_view alias);
  void close_all();

  // Creates a table (and its memo file when it has memo fields), replacing an
  // existing one; created exclusive-mode style, closed afterwards.
  void create_table(std::string_view path, const std::vector<FieldDef>& fields);
  // Removes a table with its index and memo files; missing files are no error.
  void drop_table(std::string_view path);
  bool table_exists(std::string_view path);
  // Copies the records of `src` for which `cond` returns true (called once per
  // visible record, in record order, with `src` positioned on it) into a new
  // table at `dest`, with the given fields (all when empty). Deleted flags are
  // copied. The source's position afterwards is unspecified.
  void copy_to(WorkArea& src, std::string_view dest, const std::function<bool()>& cond,
               const std::vector<std::string>& fields = {});

  // The switch that hides deleted records (default off).
  void set_hide_deleted(bool on) { hide_deleted_ = on; }
  bool hide_deleted() const { return hide_deleted_; }
  // The default open mode (default exclusive; the programs switch it off).
  void set_exclusive_default(bool on) { exclusive_default_ = on; }
  bool exclusive_default() const { return exclusive_default_; }
  // Whether opening a table also opens its index file (default on; off only
  // for tools and tests that look at the table file alone).
  void set_open_indexes(bool on) { open_indexes_ = on; }
  bool open_indexes() const { return open_indexes_; }
  // Forgets the unwritten record changes of every work area (after an error
  // that ended an operation), so that closing stores no half-written record.
  void discard_all_pending();

 private:
  std::vector<std::unique_ptr<WorkArea>> areas_;
  WorkArea* current_ = nullptr;
  bool hide_deleted_ = false;
  bool exclusive_default_ = true;
  bool open_indexes_ = true;
};

// The process's engine.
Engine& engine();

}  // namespace xbase
