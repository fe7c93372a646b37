// Numbers and pieces read out of texts: settings values, stamp headers,
// documents and access keys.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "common/text_reading.h"

namespace {

// Reading skips leading blanks, takes a sign, digits and one decimal part, and stops at the first
// character that does not fit. "12.345.678/0001-90" ends at its second point and gives 12.345,
// "1e3" ends at the e and gives 1, and a text with no leading number gives 0.
TEST(TextReading, LeadingNumber) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"", 0},        {"   ", 0},      {"abc", 0},        {"_FORN00000012_", 0},
      {"  42x", 42},  {"-5", -5},      {"+7", 7},         {"3.25 kg", 3.25},
      {"000000", 0},  {"12.345.678/0001-90", 12.345},     {"-", 0},
      {"2", 2},       {"12abc", 12},   {"-3.5", -3.5},    {"1e3", 1},
      {"0x1F", 0},    {"inf", 0},
      {"35250500082196657263550010000041031370089369", 3.5250500082196657e43},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(common::leading_number(c.text), c.value) << c.text;
}

TEST(TextReading, SplitKeepsEveryPiece) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(common::split("", '|'), Pieces{""});
  // Three separators give four pieces, the last one empty; an empty text still gives one piece.
  EXPECT_EQ(common::split("a||b|", '|'), (Pieces{"a", "", "b", ""}));
}

// The form is strict: "2024/6/18" lacks a zero, and 2023 has no 29 February. Both give an empty
// date without throwing.
TEST(TextReading, SlashDate) {
  EXPECT_EQ(common::slash_date("2024/02/29"), xbase::Date::from_ymd(2024, 2, 29));
  for (const char* bad : {"2023/02/29", "2024/6/18", "2024-06-18", "2024/06/1x", " 2024/06/18", ""}) {
    EXPECT_TRUE(common::slash_date(bad).empty()) << bad;
  }
}

}  // namespace
