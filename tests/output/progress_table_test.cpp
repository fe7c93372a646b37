/*
 * Walks a table and compares the percentages OPROGRESSCGI prints, when given no position or total,
 * with figures worked out from the record number and record count.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "output/output.h"
#include "support/process_state.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"

namespace {

// Without position and total the figures follow the current work area.
TEST(Progress, AbsentPositionAndTotalComeFromTheCurrentTable) {
  testsupport::TempDir dir;
  testsupport::copy_file(std::string(FIXTURES_DIR) + "/engine/big.dbf", dir / "big.dbf");
  testsupport::copy_file(std::string(FIXTURES_DIR) + "/engine/big.cdx", dir / "big.cdx");
  xbase::WorkArea& area = xbase::engine().open(dir / "big.dbf", "BIG", true);
  ASSERT_EQ(area.rec_count(), 30000u);

  testsupport::CaptureOutput out;
  ProgressHolder holder;
  std::string expected;
  for (area.go_top(); !area.eof(); area.skip()) {
    OPROGRESSCGI(holder, "Step");
    // Only record numbers divisible by 1000 print: record 1000 of 30000 gives 3.33%, record 2000
    // gives 6.67%.
    if (area.recno() % 1000 == 0) {
      char figure[32];
      std::snprintf(figure, sizeof figure, "%.2f%% ", area.recno() * 100.0 / 30000);
      expected += figure;
    }
  }
  xbase::engine().close_all();
  EXPECT_EQ(out.take(), expected);
  EXPECT_EQ(expected.substr(0, 14), "3.33% 6.67% 10");  // the walk did show figures
}

TEST(Progress, WithoutAnyTableTheFigureIsZero) {
  // The engine outlives a single test, so a table left open would still supply a position and
  // total; closing all makes the 0.00% certain.
  xbase::engine().close_all();
  testsupport::CaptureOutput out;
  ProgressHolder holder;
  OPROGRESSCGI(holder, "Step");
  EXPECT_EQ(out.take(), "0.00% ");
}

}  // namespace
