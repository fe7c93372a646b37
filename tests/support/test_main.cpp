// The test programs' main: a child started in a role runs that role only
// (see child_role.h); otherwise the tests run.
#include <gtest/gtest.h>

#include "support/child_role.h"

int main(int argc, char** argv) {
  if (const auto code = testsupport::run_role_if_asked(argc, argv)) return *code;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
