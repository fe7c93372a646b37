// Tables built beside their place and moved into it once on disk.
#include "stockroll/table_creation.h"

#include <filesystem>

#include "common/journal.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "stockroll/tables.h"

namespace stockroll {

void create_whole(const std::string& path, const std::vector<xbase::FieldDef>& fields,
                  const std::function<void(xbase::WorkArea&)>& fill) {
  xbase::Engine& engine = xbase::engine();
  const std::string building = path.substr(0, path.size() - 4) + ".new.dbf";
  // Only the table being built is written before the move: an interrupted
  // creation leaves it, and the next start removes it.
  common::JournalUnit unit(names::kCreateUnit, {building});
  unit.begin({});
  engine.drop_table(building);
  engine.create_table(building, fields);
  if (fill) {
    fill(engine.open(building, "_building", true));
    engine.close("_building");
  }
  common::make_durable(building);
  if (platform::exists(path)) {
    engine.drop_table(building);
  } else {
    const std::string native = platform::native_path(path);
    platform::replace_native_file(platform::native_path(building), native);
    const std::string folder = std::filesystem::path(native).parent_path().string();
    platform::sync_directory(folder.empty() ? "." : folder);
  }
  unit.end(true);
}

}  // namespace stockroll
