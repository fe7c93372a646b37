// The processing file of a store table: a text file beside the table, named
// after it with the extension ".sync". Its first line (the header) describes
// the table file as the latest check found it: "size|yyyy/mm/dd|hh:mm:ss".
// A start step puts a new header, an empty line and the old content before
// its start line; an end step replaces everything with the header, an empty
// line and the end lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/text_reading.h"
#include "xbase/value.h"

namespace stockroll {

// The directory entry of a table file, as the check took it.
struct FileEntry {
  std::string name;
  std::int64_t size = 0;
  xbase::Date date;
  std::string time;  // "hh:mm:ss"
};

// The processing file of a store table: store_dir + table + ".sync".
std::string processing_file_path(std::string_view store_dir, std::string_view table);

// What the header of a processing file records.
using ProcessingHeader = common::FileStamp;

// Reads the header from the whole file content: the first line (up to the
// first CR LF, at most 256 characters, blanks trimmed) split at "|".
ProcessingHeader parse_header(std::string_view content);

// The header line for a table file.
std::string header_line(const FileEntry& entry);

// Whether the table must be processed. `content` is the processing file's
// content, nothing when it does not exist; `today` is the machine's date now.
// A file whose last line is the start line of a pass that was to process the
// table and never closed it also counts as changed, so the pass is retried.
bool table_changed(const std::optional<std::string>& content, const FileEntry& entry, xbase::Date today);

// True when the last line of the content is a start line with "Processara ".
bool ends_with_unfinished_start(std::string_view content);

// File access; a file that cannot be read gives nothing, one that cannot be
// written keeps its old content (the check goes on either way).
std::optional<std::string> read_processing_file(const std::string& path);
void write_processing_file(const std::string& path, const std::string& content);

}  // namespace stockroll
