#include "itemfeed/digest_table.h"

#include <vector>

#include "common/local_time.h"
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

std::size_t digest_field(const xbase::WorkArea& area) {
  const int i = area.field_index(FIELD);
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
    : area_(area), field_(digest_field(area)), rows_(area.rec_count()) {}

void DigestTable::reach(std::uint32_t position) {
  for (; rows_ < position; ++rows_) area_.append_blank();
}

std::string DigestTable::stored(std::uint32_t position) {
  area_.go_to(position);
  return area_.get(field_).text();
}

void DigestTable::store(std::uint32_t position, const std::string& digest) {
  area_.go_to(position);
  area_.put(field_, xbase::Value(digest));
}

void DigestTable::blank(std::uint32_t position) {
  if (position <= rows_ && stored(position) != BLANK) area_.put(field_, xbase::Value(BLANK));
}

DigestTable BABRADBMD5(std::string_view dest_dir, std::string_view dest_table) {
  const std::string path = digest_table_path(dest_dir, dest_table);
  if (auto info = platform::file_info(path)) {
    const xbase::Date written = common::date_of(info->modified);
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
    if (engine.find(ALIAS) != nullptr) engine.close(ALIAS);
  }
  // A damaged digest table holds nothing that cannot be had again: it is made
  // anew, and every record is written once more.
  engine.create_table(path, fields);
  return DigestTable(engine.open(path, ALIAS, true));
}

RecordChange REGISTROFOIALTERADO(DigestTable& digests, std::uint32_t position, std::string_view rendered,
                                 std::string_view mode, bool deleted) {
  digests.reach(position);
  RecordChange result;
  result.digest = record_digest(rendered, deleted);
  result.changed = digests.stored(position) != result.digest;
  result.write = result.changed || !mode.starts_with("so_atualizacoes");
  return result;
}

}  // namespace itemfeed
