#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "output/output.h"
#include "platform/paths.h"
#include "support/process_state.h"
#include "support/temp_dir.h"

namespace {

// Every test of this program that writes the message log is in this one
// test, so that no two test processes append to the log at the same time.
TEST(MessageLog, LinesGoToTheConsoleAndAreAppendedToTheLog) {
  const std::string log = platform::executable_path() + ".log";
  std::filesystem::remove_all(log);
  testsupport::CaptureOutput out;

  testsupport::ScopedRunDate run_date(xbase::Date::from_ymd(2024, 5, 31));
  testsupport::ScopedFixedNow now({2024, 5, 31, 10, 31, 59, 999});
  MSGCGI("sem mudancas em ftp\\rec\\se_und.dbf");
  EXPECT_EQ(out.take(), "\r\n2024/05/31 10:31 sem mudancas em ftp\\rec\\se_und.dbf");
  EXPECT_EQ(testsupport::read_file(log), "2024/05/31 10:31 sem mudancas em ftp\\rec\\se_und.dbf\r\n");

  // After midnight the line keeps the run date; texts are not trimmed; a
  // last line without line end is continued as it stands.
  testsupport::write_file(log, "partial");
  now.set({2024, 6, 1, 0, 3, 0, 0});
  MSGCGI("");
  MSGCGI(" \xe7 x ");
  ProgressHolder holder;
  OPROGRESSCGI(holder, "Created", "Atualizando ");
  OPROGRESSCGI(holder, "Close", "fim");
  EXPECT_EQ(out.take(),
            "\r\n2024/05/31 00:03 \r\n2024/05/31 00:03  \xe7 x \r\n2024/05/31 00:03 Atualizando 100% fim");
  EXPECT_EQ(testsupport::read_file(log),
            "partial2024/05/31 00:03 \r\n2024/05/31 00:03  \xe7 x \r\n2024/05/31 00:03 Atualizando \r\n");

  // A log that cannot be written loses the line; the console still has it.
  std::filesystem::remove(log);
  std::filesystem::create_directory(log);
  MSGCGI("still shown");
  EXPECT_EQ(out.take(), "\r\n2024/05/31 00:03 still shown");
  std::filesystem::remove_all(log);
}

TEST(MessageSink, HandsTheValueBackAndShowsNothing) {
  testsupport::CaptureOutput out;
  const std::string text = "nada";
  const int number = 42;
  EXPECT_EQ(&MENSAGEM(text), &text);
  EXPECT_EQ(MENSAGEM(number), 42);
  EXPECT_EQ(out.take(), "");
}

}  // namespace
