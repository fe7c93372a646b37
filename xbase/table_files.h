// Where the files of a table named by a path text live: tables on disk
// through the Windows-style path mapping, "mem:" tables in the engine's
// private folder of temporary tables (removed when the process ends).
#pragma once

#include <string>
#include <string_view>

#include "xbase/table.h"

namespace xbase {

// The table's files; a name without an extension gets ".dbf".
Table::Files resolve_table_files(std::string_view path);
bool is_mem_table(std::string_view path);

// Makes the entries of the folder holding a file durable (the file created,
// renamed into place or removed there).
void sync_folder_of(const std::string& native_path);

}  // namespace xbase
