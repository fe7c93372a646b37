/*
 * Checks the duration text of HHMMSS: fractions are cut, zero units other than seconds are left
 * out, and 1000 days overflow into asterisks.
 */
#include <gtest/gtest.h>

#include "common/common.h"

namespace {

TEST(Hhmmss, WritesDaysHoursMinutesAndSeconds) {
  // Negative input shows just its seconds remainder: -75 leaves -15, too wide for two places.
  const std::pair<double, const char*> cases[] = {
      {0, "0s"},
      {0.999, "0s"},
      {59.9, "59s"},
      {60, "1m0s"},
      {3599.9999, "59m59s"},
      {3600, "1h0s"},
      {3601, "1h1s"},
      {3661, "1h1m1s"},
      {3725.678, "1h2m5s"},
      {86399.9, "23h59m59s"},
      {86400, "1dd0s"},
      {86400 + 3661, "1dd1h1m1s"},
      {86400 + 7384.5, "1dd2h3m4s"},
      {999 * 86400.0 + 5, "999dd5s"},
      {1000 * 86400.0, "***dd0s"},
      {-5, "-5s"},
      {-3725, "-5s"},
      {-75, "**s"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(HHMMSS(seconds), text) << seconds;
}

}  // namespace
