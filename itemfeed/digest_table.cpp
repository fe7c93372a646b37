#include "itemfeed/digest_table.h"

#include "itemfeed/record_digest.h"
#include "itemfeed/tables.h"
#include "output/output.h"
#include "platform/fileinfo.h"
#include "platform/paths.h"
#include "xbase/engine.h"

namespace itemfeed {
namespace {

constexpr std::string_view ALIAS = "db_md5";
constexpr std::string_view FIELD = "REGMD5";

// The digest table's work area, without making it the current one.
xbase::WorkArea& digests() {
  xbase::WorkArea* area = xbase::engine().find(ALIAS);
  if (area == nullptr) throw xbase::Error(xbase::ErrorKind::Alias, std::string(ALIAS), "digest table not open");
  return *area;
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

void BABRADBMD5(std::string_view dest_dir, std::string_view dest_table) {
  const std::string path = digest_table_path(dest_dir, dest_table);
  if (auto info = platform::file_info(path)) {
    const xbase::Date written =
        xbase::Date::from_ymd(info->modified.year, info->modified.month, info->modified.day);
    if (written < S_DATUAL()) platform::remove_file(path);
  }
  auto& engine = xbase::engine();
  if (!platform::exists(path)) {
    engine.create_table(path, {xbase::FieldDef{std::string(FIELD), 'C', 32, 0, 0}});
  }
  engine.open(path, ALIAS, true);
}

RecordChange REGISTROFOIALTERADO(std::uint32_t position, std::string_view rendered,
                                 std::string_view mode, bool deleted) {
  xbase::WorkArea& area = digests();
  while (area.rec_count() < position) area.append_blank();
  RecordChange result;
  result.digest = record_digest(rendered, deleted);
  area.go_to(position);
  result.changed = area.get(FIELD).text() != result.digest;
  result.write = result.changed || !mode.starts_with("so_atualizacoes");
  return result;
}

void store_digest(std::uint32_t position, const std::string& digest) {
  xbase::WorkArea& area = digests();
  area.go_to(position);
  if (area.get(FIELD).text() != digest) area.put(FIELD, xbase::Value(digest));
}

void blank_digest(std::uint32_t position) {
  xbase::WorkArea* area = xbase::engine().find(ALIAS);
  if (area == nullptr || position > area->rec_count()) return;
  area->go_to(position);
  if (area->get(FIELD).text() != std::string(32, ' ')) area->put(FIELD, xbase::Value(std::string(32, ' ')));
}

}  // namespace itemfeed
