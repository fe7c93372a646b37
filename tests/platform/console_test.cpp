/*
 * Checks that console_line puts the line end before its text, so console_write continues the
 * current line.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

#include "support/process_state.h"

namespace {

TEST(Console, LinesBeginWithCrLfAndBytesPassUnchanged) {
  testsupport::CaptureOutput out;
  // The explicit length keeps the bytes after the embedded NUL.
  const std::string raw("\xe7\xe3o\0\xff", 5);
  platform::console_line("first");
  platform::console_write("40.00% ");
  platform::console_line(raw);
  platform::console_line("");
  EXPECT_EQ(out.take(), "\r\nfirst40.00% \r\n" + raw + "\r\n");
}

}  // namespace
