// Record-digest tables: for each destination directory and destination table,
// a table in the receive directory with one field `regmd5` whose row n holds
// the digest of received record n as last written to that destination. It is
// discarded once a day, so the first synchronisation of a day writes every
// record and later ones only the records whose digest changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "itemfeed/record_digest.h"
#include "xbase/engine.h"

namespace itemfeed {

// "ftp\rec\" + the destination directory with "/", "\" (and a drive's ":")
// turned into "_", then "_", the table name and ".hash".
std::string digest_table_path(std::string_view dest_dir, std::string_view dest_table);

// The digest table of one synchronisation, open exclusively as `db_md5`.
// Its digests are read once, when it is taken up, and kept in memory: the
// record-change test reads no row, and a row is written only when its
// digest changes (or when the table is extended).
class DigestTable {
 public:
  explicit DigestTable(xbase::WorkArea& area);

  // Rows it holds; only this synchronisation adds to them.
  std::uint32_t rows() const { return rows_; }
  // Extends the table with blank rows up to the position.
  void reach(std::uint32_t position);
  // The stored digest of a position (32 blanks when none is stored).
  std::string stored(std::uint32_t position) const;
  // Whether a position the table reaches holds this digest.
  bool holds(std::uint32_t position, const RecordDigester::Md5& md5) const;
  void store(std::uint32_t position, const std::string& digest);
  // Blanks the stored digest of a position the table reaches.
  void blank(std::uint32_t position);

 private:
  // What a row holds: a digest (kept as its 16 bytes), blanks, or any other
  // text (kept as it is).
  enum class Held : unsigned char { Digest, Blank, Other };
  void keep(std::uint32_t position, std::string_view text);
  // Makes the row at `position` the table's current record.
  void go_to(std::uint32_t position);

  xbase::WorkArea& area_;
  std::size_t field_;
  std::uint32_t rows_;
  std::vector<Held> held_;                          // by position - 1
  std::vector<RecordDigester::Md5> md5_;            // where held_ says Digest
  std::unordered_map<std::uint32_t, std::string> other_;  // where held_ says Other
};

// Opens the record-digest table exclusively as `db_md5`: erased first when it
// was last written before the run date, created (empty) when missing.
DigestTable BABRADBMD5(std::string_view dest_dir, std::string_view dest_table);

// The outcome of the record-change test.
struct RecordChange {
  bool write = false;   // the record is to be written
  bool changed = false; // its digest differs from the stored one
  std::string digest;   // to be stored once the write is committed
};

// Record-change test for the received record at `position` (from 1): extends
// the digest table to that position (blank rows) and compares the record's
// digest with the stored one. In a mode that does not begin with
// "so_atualizacoes" every record is written. Stores nothing: the caller
// stores the digest once the record's write was committed.
RecordChange REGISTROFOIALTERADO(DigestTable& digests, std::uint32_t position, std::string_view rendered,
                                 std::string_view mode, bool deleted);
// The same for one record after another: the digest is computed through
// `digester` and `change` is filled in, its digest text (room reused) only
// when the digest changed.
void REGISTROFOIALTERADO(DigestTable& digests, RecordDigester& digester, std::uint32_t position,
                         std::string_view rendered, std::string_view mode, bool deleted, RecordChange& change);
// The same with the record's digest already computed.
void REGISTROFOIALTERADO(DigestTable& digests, std::uint32_t position, const RecordDigester::Md5& md5,
                         std::string_view mode, RecordChange& change);

}  // namespace itemfeed
