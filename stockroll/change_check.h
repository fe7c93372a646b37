// The change check of one store table and its bookkeeping: a row in the
// central processing log sync_log, the table's processing file and the
// console lines of the check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stockroll/processing_file.h"
#include "xbase/value.h"

namespace stockroll {

// The outcome of the change check of one store table.
struct TableCheck {
  std::vector<FileEntry> listing;  // the table file's entry
  std::uint32_t log_row = 0;       // the check's sync_log row
  xbase::Date file_date;           // the file's last write
  std::string file_time;           // "hh:mm:ss"
  bool changed = false;            // the table must be processed
};

// Checks store_dir + table + ".dbf". Nothing, touching nothing, when the
// file does not exist; otherwise records the check (start step) and gives
// its outcome.
std::optional<TableCheck> HOUVEMUDANCANOARQUIVO(int store, std::string_view central, std::string_view store_dir,
                                                std::string_view table);

// The store table a bookkeeping step is about.
struct CheckedTable {
  int store = 0;
  std::string_view central, store_dir, table;
};

// What the end step records of a pass. `store_refused` marks a pass whose
// store table was held by another process: the row and the console are
// completed as for a count of 0, but the processing file keeps its start
// line so that the next run tries the table again.
struct PassCounts {
  double records = 0, additions = 0, updates = 0;
  bool store_refused = false;
};

enum class BookkeepingStep { Start, End };

// The start step appends the sync_log row for `check` and writes the start
// line; the end step completes the check's row with the counts and writes
// the end lines. Returns the row.
std::uint32_t GRAVADADOSDOULTIMOARQUIVOPROCESSADO(BookkeepingStep step, const CheckedTable& table,
                                                  const TableCheck& check, const PassCounts& counts = {});

}  // namespace stockroll
