#include "itemfeed/change_stamp.h"

#include <cstdio>
#include <vector>

#include "common/text_reading.h"
#include "itemfeed/text_file.h"

namespace itemfeed {
namespace {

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
  const std::vector<std::string_view> pieces = common::split(stamp, '|');
  if (pieces.size() < 3) return false;
  if (common::leading_number(pieces[0]) != static_cast<double>(info.size)) return false;
  const xbase::Date date = common::slash_date(pieces[1]);
  if (date.empty() || date != xbase::Date::from_ymd(info.modified.year, info.modified.month, info.modified.day)) {
    return false;
  }
  return pieces[2].substr(0, 5) == hh_mm(info.modified);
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
