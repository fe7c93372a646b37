// The process's work areas, the open/create/copy/drop operations on tables,
// and the process-wide switches.
#include "xbase/engine.h"

#include "platform/file.h"
#include "xbase/table.h"
#include "xbase/table_files.h"

namespace xbase {

namespace {

// Keeps the list of open work areas and the pointer to the current one, and carries out
// whole-table operations on top of Table. Opening, finding, selecting and closing go through the
// alias, compared without regard to ASCII letter case, and opening an area makes it current.
// Creating, dropping and copying work on paths resolved to a table's set of files and add no work
// area. current_ points into areas_, so code that removes an area must also clear that pointer.
bool same_alias(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    char x = a[k], y = b[k];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

Engine& engine() {
  static Engine e;
  return e;
}

WorkArea& Engine::open(std::string_view path, std::string_view alias, bool exclusive) {
  if (find(alias)) throw Error(ErrorKind::Alias, std::string(path), "alias " + std::string(alias) + " already in use");
  const Table::Files files = resolve_table_files(path);
  std::unique_ptr<Table> t = Table::open(files, std::string(alias), exclusive, open_indexes_);
  // Reached once Table::open has returned, so a failed open leaves the list and the current area
  // as they were. Areas are held by pointer, which keeps returned references and current_ valid
  // when the vector grows.
  areas_.push_back(std::make_unique<WorkArea>(std::string(alias), std::move(t)));
  current_ = areas_.back().get();
  return *current_;
}

WorkArea& Engine::open_empty(std::string_view alias) {
  if (find(alias)) throw Error(ErrorKind::Alias, "", "alias " + std::string(alias) + " already in use");
  areas_.push_back(std::make_unique<WorkArea>(std::string(alias), nullptr));
  current_ = areas_.back().get();
  return *current_;
}

WorkArea* Engine::find(std::string_view alias) {
  for (auto& a : areas_)
    if (same_alias(a->alias(), alias)) return a.get();
  return nullptr;
}

WorkArea& Engine::select(std::string_view alias) {
  WorkArea* a = find(alias);
  if (!a) throw Error(ErrorKind::Alias, "", "alias " + std::string(alias) + " not found");
  current_ = a;
  return *a;
}

void Engine::select(WorkArea& area) { current_ = &area; }

WorkArea* Engine::current() { return current_; }

void Engine::close(std::string_view alias) {
  for (auto it = areas_.begin(); it != areas_.end(); ++it) {
    if (!same_alias((*it)->alias(), alias)) continue;
    // The area leaves the list and current_ is cleared before the table closes. If close() throws,
    // the alias is already free and no pointer to the destroyed area remains. An unknown alias
    // does nothing.
    std::unique_ptr<WorkArea> area = std::move(*it);
    areas_.erase(it);
    if (current_ == area.get()) current_ = nullptr;
    if (area->table()) area->table()->close();  // errors surface here
    return;
  }
}

void Engine::close_all() {
  std::vector<std::unique_ptr<WorkArea>> areas = std::move(areas_);
  areas_.clear();
  current_ = nullptr;
  std::exception_ptr first;
  // An exception from one table must not keep the others from being closed, so the first is held
  // back and rethrown after the loop.
  for (auto& a : areas) {
    try {
      if (a->table()) a->table()->close();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

void Engine::discard_all_pending() {
  for (auto& a : areas_) a->discard_pending();
}

void Engine::create_table(std::string_view path, const std::vector<FieldDef>& fields) {
  Table::create(resolve_table_files(path), fields);
}

void Engine::drop_table(std::string_view path) {
  const Table::Files f = resolve_table_files(path);
  platform::remove_native_file(f.dbf);
  platform::remove_native_file(f.fpt);
  platform::remove_native_file(f.cdx);
}

bool Engine::table_exists(std::string_view path) {
  return platform::native_file_exists(resolve_table_files(path).dbf);
}

void Engine::copy_to(WorkArea& src_area, std::string_view dest, const std::function<bool()>& cond,
                     const std::vector<std::string>& fields) {
  if (!src_area.table()) throw Error(ErrorKind::NoTable, src_area.alias(), "work area holds no table");
  Table& src = *src_area.table();
  std::vector<std::size_t> chosen;  // layout positions in the source
  if (fields.empty()) {
    chosen = src.visible();
  } else {
    for (const std::string& name : fields) {
      const int i = src.layout().index_of(name);
      if (i < 0) throw Error(ErrorKind::NotFound, src.path(), "no field named " + name);
      chosen.push_back(static_cast<std::size_t>(i));
    }
  }
  std::vector<FieldDef> defs;
  for (std::size_t i : chosen) {
    FieldDef f = src.layout().fields[i];
    if (f.type == 'Y') f.type = 'I';  // same bytes: a 64-bit count of 1/10000
    defs.push_back(f);
  }
  const Table::Files files = resolve_table_files(dest);
  Table::create(files, defs);
  // Opened exclusively, so appending needs no record locks, and outside areas_, so the current
  // area does not change.
  std::unique_ptr<Table> out = Table::open(files, "", true, false);

  // The count is taken once, so records appended to the source during the copy are not visited.
  const std::uint32_t count = src.rec_count();
  for (std::uint32_t n = 1; n <= count; ++n) {
    src.go_to(n);
    if (src.eof()) break;
    if (hide_deleted_ && src.deleted()) continue;
    if (!cond()) continue;
    src.go_to(n);  // the condition may have moved the source
    out->append_blank();
    for (std::size_t k = 0; k < chosen.size(); ++k) {
      const std::size_t si = chosen[k];
      // A memo field's record bytes are a block pointer into the source's own memo file, so the
      // content is read and stored anew. Other fields are copied byte for byte.
      if (is_memo_type(src.layout().fields[si].type)) {
        out->put(k, src.get(si));
      } else {
        out->put_raw(k, src.record().data() + src.layout().offsets[si]);
      }
    }
    if (src.deleted()) out->set_deleted(true);
  }
  out->close();
}

}  // namespace xbase
