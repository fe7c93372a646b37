// Start-up recovery of the units that the journal shows interrupted.
#include "common/journal_recovery.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <set>

#include "platform/file.h"
#include "platform/paths.h"

namespace common {
namespace {

// Runs a step; an error is logged against `where` and re-raised.
template <typename Step>
void step(const RecoverySteps& steps, const std::string& where, Step&& run) {
  try {
    run();
  } catch (const std::exception& e) {
    if (steps.log) steps.log("nao foi possivel recuperar " + where + ": " + e.what());
    throw;
  }
}

}  // namespace

int finish_interrupted_units(Journal& journal, const RecoverySteps& steps) {
  const std::vector<JournalEntry> entries = journal.interrupted();
  // Every table once, whatever number of entries name it.
  std::map<std::string, std::uint32_t> records_before;
  for (const JournalEntry& entry : entries)
    for (const JournalTable& table : entry.tables) {
      auto [it, added] = records_before.emplace(table.path, table.records);
      if (!added) it->second = std::min(it->second, table.records);
    }
  std::set<std::string> mended;
  for (const JournalEntry& entry : entries) {
    for (const JournalTable& table : entry.tables) {
      if (mended.count(table.path) || !platform::exists(table.path)) continue;
      step(steps, table.path, [&] { steps.mend_table(table.path, records_before[table.path]); });
      mended.insert(table.path);
      if (steps.log) steps.log("recuperada tabela " + table.path + " interrompida na execucao anterior");
    }
  }
  // Newest first: undoing takes back the latest writes first.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    const std::string where = entry->tables.empty() ? std::string() : entry->tables.front().path;
    if (steps.undo) {
      try {
        step(steps, where, [&] { steps.undo(*entry); });
      } catch (const UndoPending&) {
        continue;  // logged; left for a later run
      }
    }
    // The marks that vouched for the unit's writes go, and their removal is
    // on disk before the entry's end can be.
    std::set<std::string> folders;
    for (const std::string& mark : entry->marks) {
      step(steps, mark, [&] {
        const std::string native = platform::native_path(mark);
        if (platform::remove_file(mark)) folders.insert(std::filesystem::path(native).parent_path().string());
      });
    }
    for (const std::string& folder : folders) {
      step(steps, folder, [&] { platform::sync_directory(folder.empty() ? "." : folder); });
    }
    journal.resolve(*entry);
  }
  return static_cast<int>(entries.size());
}

}  // namespace common
