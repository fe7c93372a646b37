// Change stamps: one line "size|yyyy/mm/dd|hh:mm" beside each received table
// (its name with ".sync") recording the table file as last synchronised. A
// table whose file still matches its stamp is not opened at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/fileinfo.h"

namespace itemfeed {

// The stamp text of a table file.
std::string stamp_text(const platform::FileInfo& info);
// Whether a stamp's content matches the file: same size, same date and the
// same hour and minute. A stamp of fewer than three pieces, a date piece that
// is no date or a time piece shorter than five characters never matches;
// pieces after the third are ignored.
bool stamp_matches(std::string_view stamp, const platform::FileInfo& info);

// What the table-change test saw of one received table.
struct TableChange {
  bool changed = true;
  // The table file as examined; nothing when it does not exist.
  std::optional<platform::FileInfo> seen;
};

// Compares the table file `path` + ".dbf" with its stamp `path` + ".sync";
// writes nothing. A missing table file counts as changed.
TableChange examine_table(std::string_view path);
// Records what was examined as the table's stamp (nothing for a missing
// file). A stamp that cannot be written is let be: the table then counts as
// changed again at the next run.
void write_stamp(std::string_view path, const TableChange& change);

// The table-change test with its stamp rewritten at once when it reports a
// change. Table replication itself writes the stamp only after the table
// was synchronised without error (examine_table + write_stamp).
bool HOUVEMUDANCANOARQUIVO(std::string_view path);

}  // namespace itemfeed
