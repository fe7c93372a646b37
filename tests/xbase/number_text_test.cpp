// The one number layout shared by numeric fields and STR/STRZERO, and the
// reading of field texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "xbase/expr_str.h"
#include "xbase/number_text.h"

namespace {

TEST(NumberLayout, FieldsAndStrAgree) {
  struct Case {
    double v;
    int w, d;
    const char* text;
  } cases[] = {
      {8.995, 5, 2, " 9.00"},                              // binary noise below a 5 rounds up
      {1234.5, 6, 0, "  1235"},                            // half away from zero
      {-1234.5, 6, 0, " -1235"},
      {0.0049, 5, 2, " 0.00"},
      {-0.0049, 5, 2, " 0.00"},                            // a negative that rounds to zero has no sign
      {999.995, 6, 2, "******"},                           // carry out of the leftmost digit
      {93987742556.399994, 20, 6, "  93987742556.399990"},  // 16 significant digits, then zeros
      {1e20, 25, 2, " 100000000000000000000.00"},
      {0.1 + 0.2, 19, 17, "0.30000000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xbase::number_text(c.v, c.w, c.d), c.text) << c.v;
    EXPECT_EQ(xbase::format_str(c.v, c.w, c.d), c.text) << c.v;
  }
  const Case zero_filled[] = {{-12.5, 8, 1, "-00012.5"}, {8.995, 6, 2, "009.00"}, {123456, 5, 0, "*****"}};
  for (const Case& c : zero_filled) {
    EXPECT_EQ(xbase::zero_filled_number_text(c.v, c.w, c.d), c.text) << c.v;
    EXPECT_EQ(xbase::format_strzero(c.v, c.w, c.d), c.text) << c.v;
  }
}

TEST(NumberLayout, FieldTextsRead) {
  struct Case {
    const char* text;
    double v;
  } cases[] = {{"      ", 0},       {"  12.50", 12.5},   {" -0.125", -0.125}, {"1 2", 12},
               {"  1e3 ", 1000},    {"*****", 0},        {"   -", 0},         {"0.1", 0.1},
               {"1234567890123456789", 1234567890123456789.0}};
  for (const Case& c : cases)
    EXPECT_EQ(xbase::parse_number_text(c.text, std::strlen(c.text)), c.v) << '"' << c.text << '"';
}

}  // namespace
