// Elapsed time as days, hours, minutes and seconds ("1dd2h3m4s").
#include <cmath>
#include <cstdio>
#include <string>

#include "common/common.h"

namespace {

// A whole number right-aligned in `width` characters, leading blanks dropped;
// a number too wide shows as `width` asterisks.
std::string fitted(double n, int width) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", n);
  std::string s = buf;
  if (s == "-0") s = "0";
  if (s.size() > static_cast<std::size_t>(width) || !std::isfinite(n)) return std::string(width, '*');
  return s;
}

}  // namespace

std::string HHMMSS(double seconds) {
  const double days = std::trunc(seconds / 86400);
  if (days > 0) seconds -= days * 86400;
  const double hours = std::trunc(seconds / 3600);
  const double minutes = std::trunc((seconds - hours * 3600) / 60);
  const double secs = std::trunc(seconds - hours * 3600 - minutes * 60);
  std::string text;
  if (days > 0) text += fitted(days, 3) + "dd";
  if (hours > 0) text += fitted(hours, 2) + "h";
  if (minutes > 0) text += fitted(minutes, 2) + "m";
  text += fitted(secs, 2) + "s";
  return text;
}
