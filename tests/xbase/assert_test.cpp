// The engine's invariant checks stay on in every build type the tests and
// programs are built with, and name where they broke.
#include <gtest/gtest.h>

#include "xbase/assert.h"

namespace {

TEST(EngineAssert, BrokenInvariantAbortsNamingFileLineAndCondition) {
  volatile int depth = 0;
  EXPECT_DEATH(XBASE_ASSERT(depth > 0), "assert_test\\.cpp:.+: engine invariant broken: depth > 0");
}

}  // namespace
