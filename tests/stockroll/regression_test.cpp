// The least-squares routine against worked series.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "stockroll/ka_lib11.h"

namespace {

struct Case {
  const char* name;
  std::vector<double> series;
  // Left empty, the whole series is used; otherwise only that many leading elements.
  std::optional<std::size_t> count;
  // The forecast is the line's value at the ordinal after the last. Determination and variation
  // are percentages, and the deviation divides by n - 1: 3 and 5 give the root of 2.
  double intercept, slope, forecast, determination, mean, deviation, variation;
  bool has_deviation;
  // Highest less lowest, where the first element takes part even if it is skipped elsewhere: {0,
  // 3, 0, 5} expects 5, but {5, 0, 0, 3} expects 2.
  double range;
};

TEST(Regression, WorkedSeries) {
  const double r2 = std::sqrt(2.0), r22 = std::sqrt(22.0);
  // Values of zero or less are dropped and the rest numbered from 1. In {0, 3, 0, 5}, 3 and 5
  // stand at 1 and 2, giving slope 2, intercept 1 and forecast 7 at 3; their positions 2 and 4
  // would give slope 1.
  const std::vector<Case> cases = {
      {"nothing counted", {0, 0, 0, 0}, {}, 0, 0, 0, 0, 0, 0, 0, false, 0},
      {"one value", {0, 0, 0, 7}, {}, 0, 0, 0, 0, 7, 0, 0, false, 7},
      {"ordinals, not positions", {0, 3, 0, 5}, {}, 1, 2, 7, 100, 4, r2, 100 * r2 / 4, true, 5},
      {"falling", {5, 0, 0, 3}, {}, 7, -2, 1, 100, 4, r2, 100 * r2 / 4, true, 2},
      {"all equal", {5, 5, 5, 5}, {}, 5, 0, 0, 0, 5, 0, 0, true, 0},
      {"mixed", {12, 15, 9, 20}, {}, 9.5, 1.8, 18.5, 8100.0 / 330, 14, r22, 100 * r22 / 14, true, 11},
      {"forecast reaching zero", {40, 30, 20, 10}, {}, 50, -10, 0, 100, 25, std::sqrt(500.0 / 3),
       100 * std::sqrt(500.0 / 3) / 25, true, 30},
      {"negative skipped like zero", {-4, 3, -1, 5}, {}, 1, 2, 7, 100, 4, r2, 100 * r2 / 4, true, 9},
      {"count limits the series", {10, 20, 1, 1}, 2, 0, 10, 30, 100, 15, std::sqrt(50.0), 100 * std::sqrt(50.0) / 15,
       true, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const stockroll::Regression r = stockroll::CALCULAREGRESSAOLINEAR(c.series, c.count);
    EXPECT_NEAR(r.intercept, c.intercept, 1e-9);
    EXPECT_NEAR(r.slope, c.slope, 1e-9);
    EXPECT_NEAR(r.forecast, c.forecast, 1e-9);
    EXPECT_NEAR(r.determination, c.determination, 1e-9);
    EXPECT_NEAR(r.mean, c.mean, 1e-9);
    EXPECT_NEAR(r.deviation, c.deviation, 1e-9);
    EXPECT_NEAR(r.variation, c.variation, 1e-9);
    EXPECT_EQ(r.has_deviation, c.has_deviation);
    EXPECT_NEAR(r.range, c.range, 1e-9);
  }
}

TEST(Regression, TrendOfBandsFourToOne) {
  // Exits of 10 in band 4 and 20 in band 1, bands 2 and 3 empty: rising.
  const std::vector<double> rising = {10, 0, 0, 20};
  EXPECT_GT(stockroll::CALCULAREGRESSAOLINEAR(rising).slope, 0);
  // One counted value can't define a line, so the slope has to be exactly zero, neither rising nor
  // falling.
  const std::vector<double> single = {0, 0, 9, 0};
  EXPECT_EQ(stockroll::CALCULAREGRESSAOLINEAR(single).slope, 0);
}

}  // namespace
