/*
 * Checks which source platform::now() takes its time from: a time set in the process comes first,
 * then the FIXED_NOW variable, then the running clock.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <tuple>

#include "platform/error.h"
#include "support/process_state.h"

namespace {

auto fields(const platform::LocalDateTime& t) {
  return std::tuple{t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond};
}

TEST(Clock, FixedInProcessWinsOverTheEnvironment) {
  testsupport::ScopedEnv env("FIXED_NOW", "2023-01-02 03:04:05");
  platform::set_fixed_now({2024, 12, 31, 23, 59, 58, 500});
  EXPECT_EQ(fields(platform::now()), (std::tuple{2024, 12, 31, 23, 59, 58, 500}));
  // 23:59:58.500 is 1.5 seconds before midnight, so 86400 - 1.5 = 86398.5.
  EXPECT_DOUBLE_EQ(platform::seconds_of_day(), 86398.5);
  platform::clear_fixed_now();
  EXPECT_EQ(fields(platform::now()), (std::tuple{2023, 1, 2, 3, 4, 5, 0}));
  // A second reading gives the same time, because a fixed clock does not advance.
  EXPECT_EQ(fields(platform::now()), (std::tuple{2023, 1, 2, 3, 4, 5, 0}));
}

TEST(Clock, MalformedFixedNowIsAnErrorNamingTheVariable) {
  // A time set in the process would win, and the malformed variable would not be reported.
  platform::clear_fixed_now();
  for (const char* bad : {"2023-01-02", "2023-13-02 03:04:05", "2023-01-02 03:04:05x", "yesterday"}) {
    testsupport::ScopedEnv env("FIXED_NOW", bad);
    try {
      platform::now();
      ADD_FAILURE() << bad;
    } catch (const platform::Error& e) {
      EXPECT_NE(std::string(e.what()).find("FIXED_NOW"), std::string::npos);
    }
  }
}

TEST(Clock, RunningClockGivesAPlausibleLocalTime) {
  testsupport::ScopedEnv env("FIXED_NOW", nullptr);
  // Both fixed sources must be absent before the running clock is read.
  platform::clear_fixed_now();
  const platform::LocalDateTime t = platform::now();
  EXPECT_GE(t.year, 2020);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31);
  EXPECT_TRUE(t.millisecond >= 0 && t.millisecond < 1000);
}

}  // namespace
