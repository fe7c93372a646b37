/*
 * Writes test tables through the process's shared engine, opening each under one fixed alias and
 * closing it by that alias at the end.
 */
#include "support/make_table.h"

namespace testsupport {
namespace {
constexpr const char* kAlias = "_testsupport_make";
}  // namespace

void make_table(const std::string& path, const std::vector<xbase::FieldDef>& fields,
                const std::vector<TableRow>& rows, const std::string& tag, const std::string& key) {
  xbase::Engine& engine = xbase::engine();
  engine.create_table(path, fields);
  xbase::WorkArea& area = engine.open(path, kAlias, true);
  if (!tag.empty()) area.create_tag(tag, key);
  for (const TableRow& row : rows) {
    // The new record becomes the current one, so the values and the deleted mark below go to it;
    // fields the row does not name stay blank.
    area.append_blank();
    for (const auto& [name, value] : row.values) area.put(name, value);
    if (row.deleted) area.delete_record();
  }
  area.commit();
  engine.close(kAlias);
}

void add_tag(const std::string& path, const std::string& tag, const std::string& key) {
  xbase::Engine& engine = xbase::engine();
  xbase::WorkArea& area = engine.open(path, kAlias, true);
  area.create_tag(tag, key);
  engine.close(kAlias);
}

}  // namespace testsupport
