// Record-digest tables: for each destination directory and destination table,
// a table in the receive directory with one field `regmd5` whose row n holds
// the digest of received record n as last written to that destination. It is
// discarded once a day, so the first synchronisation of a day writes every
// record and later ones only the records whose digest changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace itemfeed {

// "ftp\rec\" + the destination directory with "/", "\" (and a drive's ":")
// turned into "_", then "_", the table name and ".hash".
std::string digest_table_path(std::string_view dest_dir, std::string_view dest_table);

// Opens the record-digest table exclusively as `db_md5`: erased first when it
// was last written before the run date, created (empty) when missing.
void BABRADBMD5(std::string_view dest_dir, std::string_view dest_table);

// The outcome of the record-change test.
struct RecordChange {
  bool write = false;   // the record is to be written
  bool changed = false; // its digest differs from the stored one
  std::string digest;   // to be stored once the write is committed
};

// Record-change test for the received record at `position` (from 1): extends
// `db_md5` to that position (blank rows) and compares the record's digest with
// the stored one. In a mode that does not begin with "so_atualizacoes" every
// record is written. Stores nothing: see store_digest.
RecordChange REGISTROFOIALTERADO(std::uint32_t position, std::string_view rendered,
                                 std::string_view mode, bool deleted);

// Stores a digest at a position of `db_md5` (after the record was committed).
void store_digest(std::uint32_t position, const std::string& digest);
// Blanks the stored digest of a position, when `db_md5` reaches it.
void blank_digest(std::uint32_t position);

}  // namespace itemfeed
