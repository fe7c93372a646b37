/*
 * Remembers, row by row, the digest of each record last written to a destination, and tells which
 * received records differ from it. BABRADBMD5 opens or rebuilds the table and the constructor
 * loads its rows into memory. The change test then extends the table as needed and compares in
 * memory only; storing a digest is a separate, later call. Table row and memory entry are changed
 * together, so go through these methods rather than writing to the work area directly.
 */
#include "itemfeed/digest_table.h"

#include <array>
#include <cassert>
#include <vector>

#include "common/local_time.h"
#include "common/run_date.h"
#include "itemfeed/record_digest.h"
#include "itemfeed/tables.h"
#include "output/output.h"
#include "platform/fileinfo.h"
#include "platform/paths.h"

namespace itemfeed {
namespace {

constexpr std::string_view ALIAS = "db_md5";
constexpr std::string_view FIELD = "REGMD5";
const std::string BLANK(32, ' ');

// The value of each lowercase hexadecimal digit; -1 for any other byte (a
// stored digest in capitals does not match a computed one).
constexpr std::array<signed char, 256> hex_values() {
  std::array<signed char, 256> values{};
  values.fill(-1);
  for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<signed char>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<signed char>(c - 'a' + 10);
  return values;
}

constexpr std::array<signed char, 256> HEX_VALUES = hex_values();

std::size_t digest_field(const xbase::WorkArea& area) {
  const int i = area.field_index(FIELD);
  // BABRADBMD5 answers the kind Damaged by making the table anew, so a table lacking the field is
  // replaced.
  if (i < 0) throw xbase::Error(xbase::ErrorKind::Damaged, area.path(), "digest table without field REGMD5");
  return static_cast<std::size_t>(i);
}

}  // namespace

std::string digest_table_path(std::string_view dest_dir, std::string_view dest_table) {
  std::string name(dest_dir);
  for (char& c : name) {
    // A drive letter's colon cannot stand in a file name.
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  return std::string(RECEIVE_DIR) + name + "_" + std::string(dest_table) + ".hash";
}

DigestTable::DigestTable(xbase::WorkArea& area)
    : area_(area), field_(digest_field(area)), rows_(area.rec_count()) {
  held_.reserve(rows_);
  md5_.reserve(rows_);
  // One walk in record order; a row the walk passes over (deleted rows
  // hidden) is read by its position.
  if (rows_ > 0) area_.go_top();
  for (std::uint32_t n = 1; n <= rows_; ++n) {
    if (area_.eof() || area_.recno() != n) area_.go_to(n);
    keep(n, area_.field_bytes(field_));
    area_.skip();
  }
}

// Records in memory what a row now holds. Positions may grow only one at a time, which keeps one
// entry in held_ and md5_ for each row.
void DigestTable::keep(std::uint32_t position, std::string_view text) {
  assert(position >= 1 && position <= held_.size() + 1);
  if (position > held_.size()) {
    held_.push_back(Held::Blank);
    md5_.emplace_back();
  }
  const std::size_t i = position - 1;
  // The old text must go first: emplace does not replace an existing entry, so the row would keep
  // its former text.
  if (!other_.empty()) other_.erase(position);
  if (text == BLANK) {
    held_[i] = Held::Blank;
    return;
  }
  RecordDigester::Md5& md5 = md5_[i];
  bool hex = text.size() == 2 * md5.size();
  if (hex) {
    int any_bad = 0;
    for (std::size_t k = 0; k < md5.size(); ++k) {
      const int hi = HEX_VALUES[static_cast<unsigned char>(text[2 * k])];
      const int lo = HEX_VALUES[static_cast<unsigned char>(text[2 * k + 1])];
      // One -1 turns the running OR negative for good, so a single test after the loop is enough.
      // The text 3f gives 3 and 15, hence byte 0x3f; in 3F the capital gives -1.
      any_bad |= hi | lo;
      md5[k] = static_cast<unsigned char>(hi << 4 | (lo & 0x0F));
    }
    hex = any_bad >= 0;
  }
  if (hex) {
    held_[i] = Held::Digest;
  } else {
    // md5_ may be partly overwritten by now, which does no harm because it is read only where
    // held_ says Digest.
    held_[i] = Held::Other;
    other_.emplace(position, std::string(text));
  }
}

void DigestTable::go_to(std::uint32_t position) {
  if (area_.eof() || area_.recno() != position) area_.go_to(position);
}

void DigestTable::reach(std::uint32_t position) {
  // rows_ rises only after the row is appended and recorded, so an exception from append_blank
  // leaves the count unchanged.
  for (; rows_ < position; ++rows_) {
    area_.append_blank();
    keep(rows_ + 1, BLANK);
  }
}

std::string DigestTable::stored(std::uint32_t position) const {
  // Beyond the table: the blank record at its end.
  if (position < 1 || position > rows_) return BLANK;
  const std::size_t i = position - 1;
  switch (held_[i]) {
    case Held::Digest: {
      std::string text;
      RecordDigester::hex(md5_[i], text);
      return text;
    }
    case Held::Blank: return BLANK;
    case Held::Other: return other_.at(position);
  }
  return BLANK;
}

// Compares the 16 bytes without building text. A Blank or Other row matches no digest, so its
// record counts as changed.
bool DigestTable::holds(std::uint32_t position, const RecordDigester::Md5& md5) const {
  return position >= 1 && position <= rows_ && held_[position - 1] == Held::Digest && md5_[position - 1] == md5;
}

void DigestTable::store(std::uint32_t position, const std::string& digest) {
  go_to(position);
  area_.put(field_, xbase::Value(digest));
  // The field is read back so that memory follows what the row holds rather than what was passed
  // in. The position must have been reached before.
  keep(position, area_.field_bytes(field_));
}

void DigestTable::blank(std::uint32_t position) {
  if (position > rows_ || held_[position - 1] == Held::Blank) return;
  go_to(position);
  area_.put(field_, xbase::Value(BLANK));
  keep(position, BLANK);
}

DigestTable BABRADBMD5(std::string_view dest_dir, std::string_view dest_table) {
  const std::string path = digest_table_path(dest_dir, dest_table);
  if (auto info = platform::file_info(path)) {
    const xbase::Date written = common::date_of(info->modified);
    // Digests kept from an earlier day would let unchanged records be skipped today, so a failed
    // removal ends the call.
    if (written < S_DATUAL() && !platform::remove_file(path)) {
      throw xbase::Error(xbase::ErrorKind::Io, path, "the digest table of an earlier day cannot be erased");
    }
  }
  auto& engine = xbase::engine();
  const std::vector<xbase::FieldDef> fields = {xbase::FieldDef{std::string(FIELD), 'C', 32, 0, 0}};
  if (!platform::exists(path)) engine.create_table(path, fields);
  try {
    return DigestTable(engine.open(path, ALIAS, true));
  } catch (const xbase::Error& e) {
    if (e.kind() != xbase::ErrorKind::Damaged) throw;
    // The open may have succeeded and only the DigestTable constructor failed; the alias is then
    // still in use and must be freed.
    if (engine.find(ALIAS) != nullptr) engine.close(ALIAS);
  }
  // A damaged digest table holds nothing that cannot be had again: it is made
  // anew, and every record is written once more.
  engine.create_table(path, fields);
  // This second attempt lies outside the try block, so a further failure goes to the caller.
  return DigestTable(engine.open(path, ALIAS, true));
}

void REGISTROFOIALTERADO(DigestTable& digests, RecordDigester& digester, std::uint32_t position,
                         std::string_view rendered, std::string_view mode, bool deleted, RecordChange& change) {
  digests.reach(position);
  REGISTROFOIALTERADO(digests, position, digester.digest(rendered, deleted), mode, change);
}

void REGISTROFOIALTERADO(DigestTable& digests, std::uint32_t position, const RecordDigester::Md5& md5,
                         std::string_view mode, RecordChange& change) {
  digests.reach(position);
  change.changed = !digests.holds(position, md5);
  // For an unchanged record, a mode beginning with so_atualizacoes gives write false; another mode
  // gives write true while changed stays false.
  change.write = change.changed || !mode.starts_with("so_atualizacoes");
  // When nothing changed, change.digest still has the text of an earlier record, so read it only
  // if changed is set.
  if (change.changed) RecordDigester::hex(md5, change.digest);
}

RecordChange REGISTROFOIALTERADO(DigestTable& digests, std::uint32_t position, std::string_view rendered,
                                 std::string_view mode, bool deleted) {
  RecordDigester digester;
  RecordChange change;
  REGISTROFOIALTERADO(digests, digester, position, rendered, mode, deleted, change);
  // Here the caller gets a fresh result, so the digest is filled in for an unchanged record too.
  if (!change.changed) change.digest = record_digest(rendered, deleted);
  return change;
}

}  // namespace itemfeed
