// Reading, judging and writing processing files.
#include "stockroll/processing_file.h"

#include <cstdlib>
#include <vector>

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "stockroll/report_text.h"

namespace stockroll {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kUnfinished = " => Processara ";

std::vector<std::string> split(std::string_view line, char sep) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const auto at = line.find(sep, start);
    if (at == std::string_view::npos) {
      fields.emplace_back(line.substr(start));
      return fields;
    }
    fields.emplace_back(line.substr(start, at - start));
    start = at + 1;
  }
}

// The leading decimal number of a text ("48213", "12abc" -> 12, "-3.5" ->
// -3.5); 0 when the text does not begin with one.
double leading_number(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  double sign = 1;
  if (text[i] == '-' || text[i] == '+') sign = text[i++] == '-' ? -1 : 1;
  double value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) value += (text[i] - '0') * scale;
  }
  return sign * value;
}

bool digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "yyyy/mm/dd" as a date; the empty date for anything else.
xbase::Date slash_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '/' || text[7] != '/') return {};
  if (!digits(text.substr(0, 4)) || !digits(text.substr(5, 2)) || !digits(text.substr(8, 2))) return {};
  return xbase::Date::from_ymd(std::atoi(std::string(text.substr(0, 4)).c_str()),
                               std::atoi(std::string(text.substr(5, 2)).c_str()),
                               std::atoi(std::string(text.substr(8, 2)).c_str()));
}

}  // namespace

ProcessingHeader parse_header(std::string_view content) {
  std::string_view first = content.substr(0, content.find(kCrLf));
  first = first.substr(0, 256);
  const std::vector<std::string> fields = split(trim(first), '|');
  ProcessingHeader h;
  h.size = leading_number(fields[0]);
  if (fields.size() > 1) h.date = slash_date(fields[1]);
  if (fields.size() > 2) h.time = fields[2];
  return h;
}

std::string header_line(const FileEntry& entry) {
  return std::to_string(entry.size) + "|" + slash_date_text(entry.date) + "|" + entry.time;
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
  try {
    return platform::read_whole_file(platform::native_path(path));
  } catch (const platform::Error&) {
    return std::string();  // unreadable: no header, so the table counts as changed
  }
}

void write_processing_file(const std::string& path, const std::string& content) {
  // A file that cannot be written keeps its content; the next check compares
  // against the old header.
  try {
    platform::replace_file(platform::native_path(path), content);
  } catch (const platform::Error&) {
  }
}

}  // namespace stockroll
