// Least-squares regression over the positive values of a series.
#include "stockroll/ka_lib11.h"

#include <algorithm>
#include <cmath>

namespace stockroll {
namespace {

double divide(double a, double b) { return b == 0 ? 0 : a / b; }

double root(double v) { return v > 0 ? std::sqrt(v) : 0; }

}  // namespace

Regression CALCULAREGRESSAOLINEAR(std::span<const double> series, std::optional<std::size_t> count) {
  const std::size_t examined = std::min(count.value_or(series.size()), series.size());
  Regression r;
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  // The range starts from the first element and 0, as the routine always has:
  // with a first element that is not positive it is not the counted range.
  double smallest = series.empty() ? 0 : series[0];
  double largest = 0;
  for (std::size_t i = 0; i < examined; ++i) {
    const double y = series[i];
    if (!(y > 0)) continue;
    n += 1;
    const double x = n;
    sx += x;
    sy += y;
    sxx += x * x;
    syy += y * y;
    sxy += x * y;
    if (y < smallest) {
      smallest = y;
    } else if (y > largest) {
      largest = y;
    }
  }
  r.range = largest - smallest;

  const double d = n * sxx - sx * sx;
  if (d != 0) {
    r.intercept = (sy * sxx - sx * sxy) / d;
    r.slope = (n * sxy - sx * sy) / d;
  }
  if (n > 0) {
    const double p = (sxx - sx * sx / n) * (syy - sy * sy / n);
    if (p != 0) {
      const double c = divide(sxy - sx * sy / n, root(p));
      r.determination = 100 * c * c;
      r.forecast = r.intercept + r.slope * (n + 1);
    }
    r.mean = sy / n;
    if (n > 1) {
      double squares = 0;
      for (std::size_t i = 0; i < examined; ++i) {
        const double y = series[i];
        if (y > 0) squares += (y - r.mean) * (y - r.mean);
      }
      r.deviation = root(squares / (n - 1));
      r.has_deviation = true;
      if (r.mean > 0) r.variation = 100 * r.deviation / r.mean;
    }
  }
  return r;
}

}  // namespace stockroll
