// Progress output of a long pass: the opening line, a percentage at every
// 1000th position and the closing "100% ", all on one console line.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "output/output.h"
#include "platform/console.h"
#include "xbase/engine.h"

namespace {

// 100 * position / total in hundredths of a per cent, halves rounded away
// from zero, in integer arithmetic so that no .005 case is lost to binary
// fractions. A total of 0 gives 0.
std::string percentage(double position, double total) {
  // Record numbers and counts stay far below the limit where 2 * 10000 * p
  // would overflow 64 bits.
  constexpr double limit = 1e14;
  const std::int64_t p = std::llround(std::fmin(std::fabs(position), limit));
  const std::int64_t t = std::llround(std::fmin(std::fabs(total), limit));
  if (t == 0) return "0.00";
  const bool negative = (position < 0) != (total < 0);
  const std::int64_t hundredths = (2 * p * 10000 + t) / (2 * t);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", negative && hundredths != 0 ? "-" : "",
                static_cast<long long>(hundredths / 100), static_cast<long long>(hundredths % 100));
  return buf;
}

}  // namespace

void OPROGRESSCGI(ProgressHolder& /*holder*/, std::string_view action, std::string_view text,
                  std::optional<double> position, std::optional<double> total) {
  if (action.starts_with("Create")) {
    MSGCGI(text);
    return;
  }
  if (!action.starts_with("Step")) {
    std::string closing = "100% ";
    closing += text;
    platform::console_write(closing);
    return;
  }
  if (!position || !total) {
    const xbase::WorkArea* area = xbase::engine().current();
    if (!position) position = area != nullptr ? area->recno() : 0;
    if (!total) total = area != nullptr ? area->rec_count() : 0;
  }
  if (std::fmod(*position, 1000.0) != 0) return;
  platform::console_write(percentage(*position, *total) + "% ");
}
