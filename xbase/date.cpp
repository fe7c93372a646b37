// Calendar dates as Julian day numbers.
#include <cstdio>

#include "xbase/value.h"

namespace xbase {

namespace {

// Converts between calendar dates and Julian day numbers in integer arithmetic, and renders dates
// as yyyymmdd text. from_ymd checks its input through days_in_month and leap before computing the
// day number; dtos recovers the parts through to_ymd. A day number of zero or less is an empty
// date, which becomes 0, 0, 0 in to_ymd and eight blanks in dtos.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

}  // namespace

Date Date::from_ymd(int year, int month, int day) {
  if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
    return Date{};
  // January and February count as months 11 and 12 of the year before, so a leap day falls at the
  // year's end. 2000-01-01 gives 2483334 + 336 - 51 + 1 - 32075 = 2451545.
  int a = month < 3 ? -1 : 0;
  long jdn = (a + 4800L + year) * 1461 / 4 + (month - 2 - 12L * a) * 367 / 12 -
             ((a + 4900L + year) / 100) * 3 / 4 + day - 32075;
  return Date{static_cast<std::int32_t>(jdn)};
}

void Date::to_ymd(int& year, int& month, int& day) const {
  if (jdn <= 0) {
    year = month = day = 0;
    return;
  }
  long l = jdn + 68569L;
  long n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  long i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  long j = 80 * l / 2447;
  day = static_cast<int>(l - 2447 * j / 80);
  l = j / 11;
  month = static_cast<int>(j + 2 - 12 * l);
  year = static_cast<int>(100 * (n - 49) + i + l);
}

std::string Date::dtos() const {
  int y, m, d;
  to_ymd(y, m, d);
  // The month is tested as well because from_ymd accepts year 0.
  if (y == 0 && m == 0) return std::string(8, ' ');
  if (y >= 0 && y <= 9999) {
    std::string out(8, '0');
    for (int k = 3; k >= 0; --k, y /= 10) out[k] = static_cast<char>('0' + y % 10);
    out[4] = static_cast<char>('0' + m / 10);
    out[5] = static_cast<char>('0' + m % 10);
    out[6] = static_cast<char>('0' + d / 10);
    out[7] = static_cast<char>('0' + d % 10);
    return out;
  }
  char buf[40];  // room for any int, though years stay within four digits
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  return buf;
}

}  // namespace xbase
