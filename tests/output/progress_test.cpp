/*
 * Gives OPROGRESSCGI explicit positions and totals and compares the exact console text. The cases
 * cover single calls, whole passes that share one holder from first step to close, and the choice
 * between step and close by the action text.
 */
#include <gtest/gtest.h>

#include <string>

#include "output/output.h"
#include "support/process_state.h"

namespace {

// The holder is new at each call, so no case depends on an earlier one.
std::string step(double position, double total) {
  testsupport::CaptureOutput out;
  ProgressHolder holder;
  OPROGRESSCGI(holder, "Step", "", position, total);
  return out.take();
}

TEST(Progress, FiguresAtEveryThousandthPosition) {
  struct Case {
    double position, total;
    const char* shown;
  } cases[] = {
      {1, 2500, ""},
      {999, 2500, ""},
      {1001, 2500, ""},
      {1000, 2500, "40.00% "},
      {2000, 2500, "80.00% "},
      {1000, 3000, "33.33% "},
      {2000, 3000, "66.67% "},
      {1000, 1000, "100.00% "},
      {0, 5, "0.00% "},
      {0, 0, "0.00% "},
      {1000, 0, "0.00% "},
      // Exact halves of a hundredth round up.
      {1000, 6400, "15.63% "},
      {1000, 32000, "3.13% "},
      {1000, 800000, "0.13% "},
      {1000, 4000000, "0.03% "},
      {3000, 7, "42857.14% "},
  };
  // A total of 0 yields 0.00% instead of a division by zero, and a position past the total is not
  // capped: 3000 of 7 shows 42857.14%.
  for (const auto& c : cases) EXPECT_EQ(step(c.position, c.total), c.shown) << c.position << "/" << c.total;
}

TEST(Progress, AWholePassContinuesOneConsoleLine) {
  for (const auto& [total, shown] : {std::pair{2500, "40.00% 80.00% 100% feito"},
                                     std::pair{1000, "100.00% 100% feito"},
                                     std::pair{999, "100% feito"}}) {
    testsupport::CaptureOutput out;
    ProgressHolder holder;
    for (int pos = 1; pos <= total; ++pos) OPROGRESSCGI(holder, "Step", "", pos, total);
    // Close adds its own 100% even when the last step already showed it, as with a total of 1000.
    OPROGRESSCGI(holder, "Close", "feito");
    EXPECT_EQ(out.take(), shown) << total;
  }
}

TEST(Progress, ActionsMatchByPrefixAndCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"Step", "40.00% "}, {"Stepping", "40.00% "}, {"step", "100% t"},
      {"Close", "100% t"}, {"", "100% t"},           {"Ste", "100% t"},
  };
  // Here only texts beginning with the exact "Step" print a figure; "step", "Ste" and the empty
  // text close the line, whatever the position.
  for (const auto& [action, shown] : cases) {
    testsupport::CaptureOutput out;
    ProgressHolder holder;
    OPROGRESSCGI(holder, action, "t", 1000, 2500);
    EXPECT_EQ(out.take(), shown) << '"' << action << '"';
  }
}

}  // namespace
