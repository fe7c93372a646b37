// The change check of one store table and its bookkeeping: a row in the
// central processing log sync_log, the table's processing file and the
// console lines of the check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "stockroll/processing_file.h"
#include "xbase/value.h"

namespace stockroll {

// Checks store_dir + table + ".dbf". Returns false, touching nothing, when the
// file does not exist (the last four arguments then keep their values).
// Otherwise records the check (start step) and returns whether the table must
// be processed; `listing` receives the file entry, `log_row` the sync_log row,
// `file_date` and `file_time` the file's last write.
bool HOUVEMUDANCANOARQUIVO(int store, std::string_view central, std::string_view store_dir,
                           std::string_view table, std::vector<FileEntry>& listing, std::uint32_t& log_row,
                           xbase::Date& file_date, std::string& file_time);

// The start step ("Start...") appends the sync_log row and writes the start
// line; any other action is the end step, which completes that row with the
// counts and writes the end lines. `store_refused` (end step) marks a pass
// whose store table was held by another process: the row and the console
// are completed as for a count of 0, but the processing file keeps its start
// line so that the next run tries the table again.
std::uint32_t GRAVADADOSDOULTIMOARQUIVOPROCESSADO(std::string_view action, int store, bool changed,
                                                  std::string_view central, std::string_view store_dir,
                                                  std::string_view table,
                                                  const std::vector<FileEntry>& listing, std::uint32_t& log_row,
                                                  double records = 0, double additions = 0,
                                                  double updates = 0, bool store_refused = false);

}  // namespace stockroll
