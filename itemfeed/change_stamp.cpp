/*
 * Decides whether a table file differs from the one last recorded, by comparing its size and its
 * modification date and minute with a one-line stamp. The file's details are taken once, at the
 * examination, and the same details are what a later write records, so the stamp describes the
 * file as examined even if it was replaced meanwhile.
 */
#include "itemfeed/change_stamp.h"

#include <cstdio>

#include "common/local_time.h"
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
  return common::file_stamp_text(info.size, common::date_of(info.modified), hh_mm(info.modified));
}

bool stamp_matches(std::string_view stamp, const platform::FileInfo& info) {
  // A missing time piece reads as empty and so never matches.
  const common::FileStamp recorded = common::read_file_stamp(stamp);
  // The recorded size is a double, hence the cast; a recorded time of 10:42:07 is compared as
  // 10:42.
  return recorded.size == static_cast<double>(info.size) && !recorded.date.empty() &&
         recorded.date == common::date_of(info.modified) && recorded.time.substr(0, 5) == hh_mm(info.modified);
}

TableChange examine_table(std::string_view path) {
  TableChange change;
  change.seen = platform::file_info(std::string(path) + ".dbf");
  if (!change.seen) return change;
  std::optional<std::string> stamp = read_text_file(stamp_path(path));
  // Without a stamp the table counts as changed.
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
