// Texts of numbers, dates and times as stockroll writes them.
#include "stockroll/report_text.h"

#include <cmath>
#include <cstdio>

namespace stockroll {

// Rounds to the nearest whole number and groups the digits of its absolute value, so that the sign
// never counts as a digit: -1234 becomes "-1.234" behind five blanks.
std::string count_text(double n) {
  const long long whole = std::llround(n);
  std::string digits = std::to_string(whole < 0 ? -whole : whole);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A stop goes in where the digits still to come are a multiple of three: in "1234" at i = 1,
    // with three left.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '.';
    grouped += digits[i];
  }
  if (whole < 0) grouped = "-" + grouped;
  // 999999999 just fits with its two stops; -100000000 needs 12 characters and becomes asterisks.
  if (grouped.size() > 11) return std::string(11, '*');
  return std::string(11 - grouped.size(), ' ') + grouped;
}

std::string str(double n, int width) {
  const std::string digits = std::to_string(std::llround(n));
  // This check also keeps the unsigned subtraction below from wrapping. The minus sign takes a
  // place: -99999 fills six characters.
  if (static_cast<int>(digits.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - digits.size(), ' ') + digits;
}

std::string timestamp_text(xbase::Timestamp t) {
  int y = 0, m = 0, d = 0;
  xbase::Date{t.jdn}.to_ymd(y, m, d);
  const int s = t.ms / 1000;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, s / 3600, s / 60 % 60, s % 60);
  return buf;
}

std::string time_text(const platform::LocalDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return buf;
}

// Parts that cannot be read stay zero, so an empty text gives midnight; "01:02:03" gives 3723000
// ms.
xbase::Timestamp timestamp_of(xbase::Date d, std::string_view hhmmss) {
  int h = 0, m = 0, s = 0;
  std::sscanf(std::string(hhmmss).c_str(), "%d:%d:%d", &h, &m, &s);
  return xbase::Timestamp{d.jdn, ((h * 60 + m) * 60 + s) * 1000};
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

bool begins(std::string_view text, std::string_view given) { return text.starts_with(given); }

}  // namespace stockroll
