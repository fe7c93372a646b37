// Change checks of store tables, the processing log and the processing files.
#include "stockroll/change_check.h"

#include "common/common.h"
#include "common/journal.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fileinfo.h"
#include "platform/paths.h"
#include "stockroll/report_text.h"
#include "stockroll/shared_open.h"
#include "stockroll/table_creation.h"
#include "stockroll/tables.h"
#include "xbase/engine.h"

namespace stockroll {
namespace {

using xbase::engine;
using xbase::Value;

constexpr const char* kCrLf = "\r\n";

// The folder is joined as it stands, so it must end in a separator.
std::string log_path(std::string_view central) { return std::string(central) + names::kLog + ".dbf"; }

// The widths given here are the limits text_field() cuts to: 20 characters for the directory and
// 10 for the table name.
void create_log(std::string_view central) {
  create_whole(log_path(central), {
                                      {names::kStore, 'I', 4, 0},
                                      {names::kDirectory, 'C', 20, 0},
                                      {names::kTableName, 'C', 10, 0},
                                      {names::kStamp, '@', 8, 0},
                                      {names::kState, 'C', 10, 0},
                                      {names::kOpened, '@', 8, 0},
                                      {names::kClosed, '@', 8, 0},
                                      {names::kRecords, 'I', 4, 0},
                                      {names::kAdditions, 'I', 4, 0},
                                      {names::kUpdates, 'I', 4, 0},
                                  });
}

// Opens sync_log (creating it when missing) in a new work area.
xbase::WorkArea& open_log(std::string_view central) {
  if (!platform::exists(log_path(central))) create_log(central);
  return open_shared_or_fail(central, names::kLog, "the processing log");
}

// Closes sync_log (its row synced) and selects the work area that was
// current before.
void close_log(xbase::WorkArea* previous) {
  engine().close(names::kLog);
  if (previous != nullptr) engine().select(*previous);
}

// The journal entry of one row of sync_log, begun before the row's first
// write and ended once sync_log is closed.
void begin_row_unit(common::JournalUnit& unit, const xbase::WorkArea& log) {
  // In start_step() the count is taken before the append and leaves the new row out; in end_step()
  // the row is already part of it.
  unit.begin({{log.path(), log.rec_count()}});
}

// Cuts a text to its field's width: a directory of 26 characters keeps its first 20. The field
// must exist in the area, as its index is used unchecked.
std::string text_field(xbase::WorkArea& area, const char* field, std::string_view text) {
  const int i = area.field_index(field);
  const auto width = static_cast<std::size_t>(area.field(static_cast<std::size_t>(i)).length);
  return std::string(text.substr(0, width));
}

xbase::Timestamp now_stamp() { return timestamp_of(platform::now()); }

// Adds the log row for a check, whether or not the table changed, then puts a note into the
// processing file and on the console. The row number returned is what end_step() needs to find the
// row again.
std::uint32_t start_step(const CheckedTable& t, bool changed, const FileEntry& entry) {
  const std::string_view central = t.central, store_dir = t.store_dir, table = t.table;
  // Remembered before open_log() changes the work area, so that close_log() can go back to it.
  xbase::WorkArea* previous = engine().current();
  xbase::WorkArea& log = open_log(central);
  common::JournalUnit unit(names::kRowUnit);
  begin_row_unit(unit, log);
  // stamp is the table file's own last write; opened is the moment of this check.
  const xbase::Timestamp stamp = timestamp_of(entry.date, entry.time);
  const xbase::Timestamp opened = now_stamp();
  // Both texts are cut before the append, which leaves just the field writes between APPENDBLANK
  // and the commit.
  const std::string directory = text_field(log, names::kDirectory, store_dir);
  const std::string table_name = text_field(log, names::kTableName, table);
  APPENDBLANK();
  log.put(names::kStore, Value(t.store));
  log.put(names::kDirectory, Value(directory));
  log.put(names::kTableName, Value(table_name));
  log.put(names::kStamp, Value(stamp));
  log.put(names::kOpened, Value(opened));
  // Written at once: the append lock, which the store applications wait
  // for, goes with the record's write.
  log.commit();
  // Read while the new row is still the current one.
  const std::uint32_t log_row = log.recno();

  const std::string what = std::string(changed ? "Processara " : "Sem alteracoes em ") + std::string(store_dir) +
                           std::string(table) + " (recebida em " + timestamp_text(stamp) + ")";
  const std::string path = processing_file_path(store_dir, table);
  // Read before the write below replaces the file; a missing file counts as empty.
  const std::string previous_content = read_processing_file(path).value_or("");
  // The new header goes on top, the earlier content follows and the new note comes last. The text
  // thus grows with repeated starts, until end_step() writes a fresh one.
  write_processing_file(path, header_line(entry) + kCrLf + kCrLf + previous_content + kCrLf +
                                  timestamp_text(opened) + " => " + what);

  platform::console_line("");
  platform::console_line("============= em " + timestamp_text(opened) + " :");
  platform::console_line(what);
  close_log(previous);
  unit.end();
  return log_row;
}

// Completes the row that start_step() added: closing time and counts go into the log first, then
// the summary into the processing file and onto the console.
std::uint32_t end_step(const CheckedTable& t, const FileEntry& entry, std::uint32_t log_row,
                       const PassCounts& counts) {
  const std::string_view store_dir = t.store_dir, table = t.table;
  const double records = counts.records, additions = counts.additions, updates = counts.updates;
  xbase::WorkArea* previous = engine().current();
  xbase::WorkArea& log = open_log(t.central);
  // Should the run die before the processing file says the table is done,
  // the next start removes that file, so that the table is processed again.
  common::JournalUnit unit(names::kRowUnit, {processing_file_path(store_dir, table)});
  begin_row_unit(unit, log);
  // Moves to the row before REGLOCK and the writes, which work on the current record.
  log.go_to(log_row);
  REGLOCK();
  const xbase::Timestamp closed = now_stamp();
  log.put(names::kClosed, Value(closed));
  log.put(names::kRecords, Value(records));
  log.put(names::kAdditions, Value(additions));
  log.put(names::kUpdates, Value(updates));
  // Start and end are separate calls, so the opening time is read back from the row; the time
  // spent is the span between the two stamps.
  const xbase::Timestamp opened = log.get(names::kOpened).timestamp();
  const std::string elapsed = HHMMSS(seconds_between(opened, closed));
  // The row is finished on disk before the processing file says so.
  close_log(previous);

  // When the store refused, the row is still closed with its counts, but the processing file keeps
  // the text from the start step.
  if (!counts.store_refused) {
    // Begins with the same header line as the start step's text, but the earlier content is
    // dropped.
    std::string content = header_line(entry) + kCrLf + kCrLf;
    content += "Data Hora Inicio: " + timestamp_text(opened) + kCrLf;
    content += "Data Hora Fim: " + timestamp_text(closed) + kCrLf;
    content += "Processou " + count_text(records) + " registros" + kCrLf;
    if (additions > 0) content += "Adicionou " + count_text(additions) + " registros na tabela de saldos" + kCrLf;
    content += "Atualizou " + count_text(updates) + " registros" + kCrLf;
    content += "Tempo Gasto: " + elapsed;
    write_processing_file(processing_file_path(store_dir, table), content);
  }

  // The console gives updates and additions as one sum, the file lists them apart: 40 updates and
  // 3 additions show as 43 here. With no records processed, the message says that the table could
  // not be reached.
  if (records > 0) {
    platform::console_line("Atualizou " + count_text(updates + additions) + " registros");
    platform::console_line("Processou " + count_text(records) + " registros em " + elapsed);
  } else {
    platform::console_line("Nao conseguiu acessar " + trim(store_dir) + trim(table));
  }
  unit.end();
  return log_row;
}

}  // namespace

// Checks one table file against its processing file and logs the check. When the size and time of
// the table file cannot be read, it returns nullopt and leaves both the log and the processing
// file untouched.
std::optional<TableCheck> HOUVEMUDANCANOARQUIVO(int store, std::string_view central, std::string_view store_dir,
                                                std::string_view table) {
  const std::string table_file = std::string(store_dir) + std::string(table) + ".dbf";
  const std::optional<platform::FileInfo> info = platform::file_info(table_file);
  if (!info) return std::nullopt;
  FileEntry entry;
  entry.name = std::string(table) + ".dbf";
  entry.size = info->size;
  entry.date = date_of(info->modified);
  entry.time = time_text(info->modified);

  TableCheck check;
  // Must be filled before the bookkeeping call below, which takes the file's entry from this list.
  check.listing.push_back(entry);
  // Compared before the start step runs, because that step rewrites the same processing file;
  // afterwards the comparison would see the new header.
  check.changed =
      table_changed(read_processing_file(processing_file_path(store_dir, table)), entry, date_of(platform::now()));
  // The row number is kept in the check, so that a later call for the end step completes this same
  // row.
  check.log_row =
      GRAVADADOSDOULTIMOARQUIVOPROCESSADO(BookkeepingStep::Start, {store, central, store_dir, table}, check);
  check.file_date = entry.date;
  check.file_time = entry.time;
  return check;
}

// Sends both steps to their functions, and both give back the number of the log row. The end step
// relies on check.log_row from the start step; the start step makes no use of counts.
std::uint32_t GRAVADADOSDOULTIMOARQUIVOPROCESSADO(BookkeepingStep step, const CheckedTable& table,
                                                  const TableCheck& check, const PassCounts& counts) {
  // An empty listing gives a default entry instead of reading a front element that is not there.
  const FileEntry entry = check.listing.empty() ? FileEntry{} : check.listing.front();
  if (step == BookkeepingStep::Start) return start_step(table, check.changed, entry);
  return end_step(table, entry, check.log_row, counts);
}

}  // namespace stockroll
