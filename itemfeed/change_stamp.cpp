#include "itemfeed/change_stamp.h"

#include <cstdio>
#include <vector>

#include "itemfeed/text_file.h"

namespace itemfeed {
namespace {

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t pos = text.find(sep, start);
    if (pos == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

// The leading number of a text (blanks first allowed), 0 when none.
double leading_number(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  double v = 0;
  bool any = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i] - '0');
    any = true;
    ++i;
  }
  return any ? v : 0;
}

// "yyyy/mm/dd" as year, month and day; false when it is no valid date.
bool parse_date(std::string_view s, int& y, int& m, int& d) {
  std::vector<std::string_view> parts = split(s, '/');
  if (parts.size() != 3) return false;
  int vals[3];
  for (int i = 0; i < 3; ++i) {
    std::string_view p = parts[i];
    while (!p.empty() && p.front() == ' ') p.remove_prefix(1);
    while (!p.empty() && p.back() == ' ') p.remove_suffix(1);
    if (p.empty() || p.size() > 4) return false;
    int v = 0;
    for (char c : p) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    vals[i] = v;
  }
  y = vals[0];
  m = vals[1];
  d = vals[2];
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + ((m == 2 && leap) ? 1 : 0);
}

std::string hh_mm(const platform::LocalDateTime& t) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
  return buf;
}

std::string stamp_path(std::string_view path) { return std::string(path) + ".sync"; }

}  // namespace

std::string stamp_text(const platform::FileInfo& info) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lld|%04d/%02d/%02d|", static_cast<long long>(info.size),
                info.modified.year, info.modified.month, info.modified.day);
  return buf + hh_mm(info.modified);
}

bool stamp_matches(std::string_view stamp, const platform::FileInfo& info) {
  std::vector<std::string_view> pieces = split(stamp, '|');
  if (pieces.size() < 3) return false;
  if (leading_number(pieces[0]) != static_cast<double>(info.size)) return false;
  int y = 0, m = 0, d = 0;
  if (!parse_date(pieces[1], y, m, d)) return false;
  if (y != info.modified.year || m != info.modified.month || d != info.modified.day) return false;
  std::string_view time = pieces[2];
  return time.size() >= 5 && time.substr(0, 5) == hh_mm(info.modified);
}

TableChange examine_table(std::string_view path) {
  TableChange change;
  change.seen = platform::file_info(std::string(path) + ".dbf");
  if (!change.seen) return change;
  std::optional<std::string> stamp = read_text_file(stamp_path(path));
  change.changed = !stamp || !stamp_matches(*stamp, *change.seen);
  return change;
}

void write_stamp(std::string_view path, const TableChange& change) {
  if (change.seen) write_text_file(stamp_path(path), stamp_text(*change.seen));
}

bool HOUVEMUDANCANOARQUIVO(std::string_view path) {
  TableChange change = examine_table(path);
  if (change.changed) write_stamp(path, change);
  return change.changed;
}

}  // namespace itemfeed
