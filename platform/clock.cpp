// The system clock, or a fixed time: set in-process by set_fixed_now(), or for
// a whole program by the environment variable FIXED_NOW.
#include "platform/clock.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/error.h"

namespace platform {
namespace {

std::optional<LocalDateTime> g_fixed;

bool valid(const LocalDateTime& t) {
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour >= 0 && t.hour <= 23 &&
         t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

// FIXED_NOW as "YYYY-MM-DD HH:MM:SS"; nothing when unset.
std::optional<LocalDateTime> fixed_from_environment() {
  const char* env = std::getenv("FIXED_NOW");
  if (env == nullptr || *env == '\0') return std::nullopt;
  LocalDateTime t;
  char tail = 0;
  const int n = std::sscanf(env, "%4d-%2d-%2d %2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                            &t.second, &tail);
  if (n != 6 || !valid(t)) {
    throw Error(std::string("FIXED_NOW: \"") + env + "\" is not a time of the form YYYY-MM-DD HH:MM:SS");
  }
  return t;
}

}  // namespace

LocalDateTime now() {
  if (g_fixed) return *g_fixed;
  if (auto t = fixed_from_environment()) return *t;
  return machine_local_time();
}

double seconds_of_day() {
  const LocalDateTime t = now();
  return t.hour * 3600.0 + t.minute * 60.0 + t.second + t.millisecond / 1000.0;
}

void set_fixed_now(const LocalDateTime& t) { g_fixed = t; }

void clear_fixed_now() { g_fixed.reset(); }

}  // namespace platform
