/*
 * Checks how report text becomes fixed-width lines and how the fields are then read by column.
 * Text goes through report_lines first, which splits, wraps and pads it to 80 characters, and
 * session_id and session_state are given the resulting lines. The column cases come from the table
 * shared with the end-to-end run.
 */
#include "idlesweep/session_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "idlesweep/session_cases.h"

namespace idlesweep {
namespace {

TEST(SessionReport, ReadsIdAndStateAtTheirColumns) {
  for (const auto& c : idlesweep_test::session_cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines = report_lines(c.line + "\r\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), kReportLineWidth);
    EXPECT_EQ(session_id(lines[0]), c.id);
    // The ID is compared trimmed but the state keeps its padding: a line ending in "Di" gives "Di"
    // and three blanks.
    EXPECT_EQ(session_state(lines[0]), c.state);
  }
}

TEST(SessionReport, OnlyTheMarkInColumnOneIsTheOwnSession) {
  EXPECT_TRUE(is_own_session(">rdp-tcp#0"));
  // The second mark stands in column 13. These lines are passed unpadded, so the check must also
  // cope with an empty one.
  EXPECT_FALSE(is_own_session(" rdp-tcp#0  >"));
  EXPECT_FALSE(is_own_session(""));
}

TEST(SessionReport, SessionIdMustBePlainDigitsAboveZero) {
  struct Case {
    const char* id;
    bool usable;
  };
  // The twenty-digit ID exceeds 64 bits and must still pass, so the answer cannot depend on
  // converting to an integer. Leading zeros are allowed as long as some digit is not zero.
  const Case cases[] = {
      {"1", true},       {"65536", true}, {"007", true},  {"99999999999999999999", true},
      {"0", false},      {"000", false},  {"", false},    {"-3", false},
      {"+3", false},     {"12a", false},  {"3;x", false}, {"1 2", false},
      {"3&del", false},  {"ID", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_positive_session_id(c.id), c.usable) << '"' << c.id << '"';
  }
}

TEST(SessionReport, SplitsAtCrLfOnly) {
  // The doubled CR LF yields a blank line of its own, and the last line counts without a
  // terminator.
  const auto lines = report_lines("one\r\ntwo\r\n\r\nthree");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::string("one").append(77, ' '));
  EXPECT_EQ(lines[2], std::string(80, ' '));
  EXPECT_EQ(lines[3], std::string("three").append(75, ' '));
  EXPECT_TRUE(report_lines("").empty());
}

TEST(SessionReport, WrapsLongLinesIntoLinesOfTheirOwn) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> pieces;  // before padding
  };
  const std::string a80(80, 'a');
  // In the first case the blank in column 76 is the break and belongs to neither piece. In the
  // second, 80 characters fit exactly and the blank in column 81 is dropped.
  const Case cases[] = {
      {"at the last blank", std::string(75, 'w') + " " + std::string(10, 'z'),
       {std::string(75, 'w'), std::string(10, 'z')}},
      {"blank just past the width", a80 + " bbbbb", {a80, "bbbbb"}},
      {"no blank: cut at the width", a80 + std::string(20, 'c'), {a80, std::string(20, 'c')}},
      {"exactly the width", a80, {a80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = report_lines(c.text + "\r\n");
    ASSERT_EQ(lines.size(), c.pieces.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i], c.pieces[i] + std::string(80 - c.pieces[i].size(), ' '));
    }
  }
}

TEST(SessionReport, WrappedPieceIsReadAtItsOwnColumns) {
  // The mark is a letter because a blank one would stand in column 77 and become the last blank to
  // break at, shifting the second piece one column left.
  const std::string session = idlesweep_test::report_row('z', "11", "Disco");
  const auto lines = report_lines(std::string(75, 'W') + " " + session + "\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(session_state(lines[0]), "WWWWW");
  EXPECT_EQ(session_id(lines[1]), "11");
  EXPECT_EQ(session_state(lines[1]), "Disco");
}

}  // namespace
}  // namespace idlesweep
