// Reading, judging and writing processing files.
#include "stockroll/processing_file.h"

#include "platform/error.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "stockroll/report_text.h"

namespace stockroll {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kUnfinished = " => Processara ";

}  // namespace

std::string processing_file_path(std::string_view store_dir, std::string_view table) {
  return std::string(store_dir) + std::string(table) + ".sync";
}

ProcessingHeader parse_header(std::string_view content) {
  std::string_view first = content.substr(0, content.find(kCrLf));
  first = first.substr(0, 256);
  return common::read_file_stamp(trim(first));
}

std::string header_line(const FileEntry& entry) {
  return common::file_stamp_text(entry.size, entry.date, entry.time);
}

bool ends_with_unfinished_start(std::string_view content) {
  const auto at = content.rfind(kCrLf);
  const std::string_view last = at == std::string_view::npos ? content : content.substr(at + kCrLf.size());
  // "YYYY-MM-DD HH:MM:SS => Processara ..."
  return last.size() > 19 && last.substr(19).starts_with(kUnfinished);
}

bool table_changed(const std::optional<std::string>& content, const FileEntry& entry, xbase::Date today) {
  if (!content) return true;
  const ProcessingHeader h = parse_header(*content);
  if (h.date < today) return true;
  if (h.size != static_cast<double>(entry.size) || h.date != entry.date) return true;
  if (h.time.substr(0, 8) != entry.time) return true;
  return ends_with_unfinished_start(*content);
}

std::optional<std::string> read_processing_file(const std::string& path) {
  const std::string native = platform::native_path(path);
  if (!platform::native_file_exists(native)) return std::nullopt;
  try {
    const platform::File file = platform::File::open_existing(native);
    std::string content(file.size(), '\0');
    content.resize(file.read_at(0, content.data(), content.size()));
    return content;
  } catch (const platform::Error&) {
    return std::string();  // unreadable: no header, so the table counts as changed
  }
}

void write_processing_file(const std::string& path, const std::string& content) {
  // A file that cannot be written keeps its content, or is left short (then
  // it has no header and the table counts as changed); the next check
  // compares against what it holds.
  try {
    platform::File file = platform::File::create(platform::native_path(path));
    file.write_at(0, content.data(), content.size());
    file.close();
  } catch (const platform::Error&) {
  }
}

}  // namespace stockroll
