// Least-squares line through a short series of values, with descriptive
// statistics of the same values. Only positive values take part; the x of
// each is its ordinal among the positive values (1, 2, ...), not its position.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace stockroll {

struct Regression {
  double intercept = 0;      // a of y = a + b x
  double slope = 0;          // b
  double forecast = 0;       // the line at the point after the last counted one
  double mean = 0;           // of the counted values
  double deviation = 0;      // sample standard deviation
  double variation = 0;      // coefficient of variation, percent
  double determination = 0;  // coefficient of determination times 100
  bool has_deviation = false;  // two or more values were counted
  double range = 0;          // largest counted value minus the smallest
};

// Fits the line over the first `count` elements of `series` (all of them when
// no count is given; a count above the series size is cut to it). Divisions by
// zero and square roots of non-positive numbers give 0.
Regression CALCULAREGRESSAOLINEAR(std::span<const double> series,
                                  std::optional<std::size_t> count = std::nullopt);

}  // namespace stockroll
