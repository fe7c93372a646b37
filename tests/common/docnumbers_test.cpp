/*
 * Checks the document number helpers against fixed inputs: the extraction of digits, the CNPJ and
 * CPF check digit tests, and the formatter, which tries a number as a CNPJ and then its last
 * eleven digits as a CPF. The cases share no state.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/common.h"

namespace {

TEST(DocNumbers, Sonumeros) {
  EXPECT_EQ(SONUMEROS("11.222.333/0001-81"), "11222333000181");
  EXPECT_EQ(SONUMEROS("a b-c"), "");
  EXPECT_EQ(SONUMEROS("007x"), "007");
  EXPECT_EQ(SONUMEROS("1.2", 5), "00012");
  // With a width, leading zeros are dropped before the number is fitted: "00012" counts as 12 and
  // is filled again to three places.
  EXPECT_EQ(SONUMEROS("00012", 3), "012");
  EXPECT_EQ(SONUMEROS("none", 4), "0000");
  // Too many significant digits give asterisks, not a shortened number that could pass for another
  // document.
  EXPECT_EQ(SONUMEROS("123456789012345", 14), std::string(14, '*'));
  EXPECT_EQ(SONUMEROS("123456789012345"), "123456789012345");
  EXPECT_EQ(SONUMEROS("0012345678901234", 14), "12345678901234");
}

TEST(DocNumbers, CheckDigitTests) {
  struct Case {
    const char* text;
    bool cnpj;
    bool cpf;
  } cases[] = {
      {"11.222.333/0001-81", true, false},
      {"11222333000181", true, false},
      {"11.222.333/0001-82", false, false},
      {"11.222.333/0001-18", false, false},
      {"191", true, true},                // 00.000.000/0001-91 zero-filled; also a CPF by its digits
      {"529.982.247-25", false, true},
      {"52998224725", false, true},
      {"529.982.247-52", false, false},
      {"11111111111", false, true},       // repeated digits pass the CPF rule
      {"11111111111111", false, false},
      {"00000000000000", false, false},
      {"", false, false},
      {"011222333000181", true, false},   // a leading zero does not count
      {"911222333000181", false, false},  // fifteen significant digits
  };
  // Both tests run on each text, so a number wrongly accepted as the other kind shows up too.
  for (const auto& c : cases) {
    EXPECT_EQ(CGC_OK(c.text), c.cnpj) << c.text;
    EXPECT_EQ(CPF_OK(c.text), c.cpf) << c.text;
  }
}

TEST(DocNumbers, Formatting) {
  const std::pair<const char*, const char*> cases[] = {
      {"11222333000181", "11.222.333/0001-81"},
      {"11.222.333/0001-81", "11.222.333/0001-81"},
      {" 11 222x333/0001 81 ", "11.222.333/0001-81"},
      {"0011222333000181", "11.222.333/0001-81"},
      {"52998224725", "529.982.247-25"},
      {"529.982.247-25", "529.982.247-25"},
      {"00052998224725", "529.982.247-25"},
      {"12352998224725", "529.982.247-25"},  // no CNPJ: its last eleven digits are a CPF
      {"11.222.333/0001-82", ""},
      {"", ""},
      {"abc", ""},
      {"000.000.000-00", ""},
      {"911222333000181", ""},
  };
  // An empty result means neither kind matched: "911222333000181" has fifteen significant digits,
  // and its last eleven, 22333000181, fail as a CPF.
  for (const auto& [in, out] : cases) EXPECT_EQ(FORMATACNPJCPF(in), out) << in;
}

TEST(DocNumbers, RepeatedDigitsFormatAsACpf) {
  // Zero is left out because an all-zero number formats to nothing. Fourteen equal digits fail as
  // a CNPJ, so the formatter falls back to the last eleven.
  for (char d = '1'; d <= '9'; ++d) {
    const std::string cpf = std::string(3, d) + "." + std::string(3, d) + "." + std::string(3, d) + "-" +
                            std::string(2, d);
    EXPECT_EQ(FORMATACNPJCPF(std::string(11, d)), cpf) << d;
    EXPECT_FALSE(CGC_OK(std::string(14, d))) << d;
    EXPECT_EQ(FORMATACNPJCPF(std::string(14, d)), cpf) << d;
  }
}

}  // namespace
