/*
 * Reads numbers, separated pieces and dates out of text without raising errors for malformed
 * input: a bad number becomes 0 and a bad date the empty date. The file stamp routines build on
 * these helpers, splitting a line at '|' and reading each piece by its position.
 */
#include "common/text_reading.h"

#include <cstdio>
#include <cstdlib>

namespace common {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of the digits text[from, from + count); -1 when one is no digit.
int digits_value(std::string_view text, std::size_t from, std::size_t count) {
  // Callers pass at most four digits, so the value cannot overflow; an empty range would give 0.
  int value = 0;
  for (char c : text.substr(from, count)) {
    if (!is_digit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

double leading_number(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  const std::size_t start = i;
  if (text[i] == '-' || text[i] == '+') ++i;
  bool digits = false;
  for (; i < text.size() && is_digit(text[i]); ++i) digits = true;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) digits = true;
  }
  // A sign or point alone, as in "-" or ".", is no number.
  if (!digits) return 0;
  // Only the scanned characters reach strtod, so "1e5" gives 1 and "0x10" gives 0.
  return std::strtod(std::string(text.substr(start, i - start)).c_str(), nullptr);
}

// The pieces are views into the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(sep);
    // Without a further separator `at` is npos, and substr takes all that is left.
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

xbase::Date slash_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '/' || text[7] != '/') return {};
  const int year = digits_value(text, 0, 4);
  const int month = digits_value(text, 5, 2);
  const int day = digits_value(text, 8, 2);
  if (year < 0 || month < 0 || day < 0) return {};
  return xbase::Date::from_ymd(year, month, day);
}

std::string slash_date_text(xbase::Date date) {
  int y = 0, m = 0, d = 0;
  date.to_ymd(y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", y, m, d);
  return buf;
}

FileStamp read_file_stamp(std::string_view line) {
  const std::vector<std::string_view> pieces = split(line, '|');
  FileStamp stamp;
  // split gives at least one piece, so the first needs no size check; the later ones do.
  stamp.size = leading_number(pieces[0]);
  if (pieces.size() > 1) stamp.date = slash_date(pieces[1]);
  // Pieces after the third are ignored, so a time holding a '|' would be cut there.
  if (pieces.size() > 2) stamp.time = pieces[2];
  return stamp;
}

std::string file_stamp_text(long long size, xbase::Date date, std::string_view time) {
  std::string text = std::to_string(size) + "|" + slash_date_text(date) + "|";
  text += time;
  return text;
}

}  // namespace common
