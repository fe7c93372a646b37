// Table and record routines on the current work area.
#include <string>

#include "common/common.h"
#include "common/journal.h"
#include "xbase/engine.h"

namespace {

// The kind of the journal entry of a tag added when a table is opened.
constexpr const char* kTagUnit = "tag";

xbase::WorkArea& current_area() {
  xbase::WorkArea* area = xbase::engine().current();
  if (area == nullptr) throw xbase::Error(xbase::ErrorKind::NoTable, "", "no work area selected");
  return *area;
}

}  // namespace

bool ABRA(std::string_view mode, std::string_view directory, std::string_view table, std::string_view alias,
          std::string_view tag, std::string_view key, bool trapped) {
  xbase::Engine& eng = xbase::engine();
  const bool exclusive = mode.find("EXCLUSIVE") != std::string_view::npos || eng.exclusive_default();
  const std::string path = std::string(directory) + std::string(table) + ".dbf";
  xbase::WorkArea* area = nullptr;
  try {
    area = &eng.open(path, alias, exclusive);
  } catch (const xbase::Error& e) {
    if (e.kind() != xbase::ErrorKind::SharingViolation || trapped) throw;
    area = &eng.open_empty(alias);
  }
  if (!tag.empty()) {
    if (!area->has_table())
      throw xbase::Error(xbase::ErrorKind::NoTable, path, "table not open (in use by another process)");
    if (!area->has_tag(tag)) {
      // The index file changes: noted in the journal first, so that a crash
      // inside the tag's creation has the next start mend the table, and
      // ended once the new tag is on disk.
      common::JournalUnit unit(kTagUnit);
      unit.begin({{path, area->rec_count()}});
      area->create_tag(tag, key);
      area->flush();
      unit.end();
      area->set_order(tag);
      area->go_top();
    } else {
      area->set_order(tag);
    }
  }
  return true;
}

bool APPENDBLANK(bool trapped) {
  xbase::WorkArea& area = current_area();
  const bool ok = area.append_blank();
  if (!ok && trapped)
    throw xbase::Error(xbase::ErrorKind::LockRefused, area.path(), "append lock refused");
  return ok;
}

bool REGLOCK() { return current_area().lock_record(); }

common::RecordMap SCATTER() {
  xbase::WorkArea& area = current_area();
  common::RecordMap map;
  for (std::size_t i = 0; i < area.field_count(); ++i) map.set(area.field(i).name, area.get(i));
  return map;
}

void GATHER(const common::RecordMap& map) {
  xbase::WorkArea& area = current_area();
  // Every value is checked before any is written, so a failing GATHER leaves
  // the record as it was.
  std::vector<std::pair<std::size_t, const xbase::Value*>> writes;
  for (std::size_t i = 0; i < area.field_count(); ++i) {
    const std::string& name = area.field(i).name;
    if (!map.contains(name)) continue;
    const xbase::Value& v = map.at(name);
    area.check_put(i, v);
    writes.emplace_back(i, &v);
  }
  for (const auto& [i, v] : writes) area.put(i, *v);
}
