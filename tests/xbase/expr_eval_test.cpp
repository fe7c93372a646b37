// Key and FOR expressions evaluated on a record buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "xbase/error.h"
#include "xbase/expr_str.h"
#include "xbase/index.h"

namespace {

// Expressions are compiled against a hand-built layout and evaluated on a constant record, so no
// table is opened. The layout and kRecord must agree byte for byte. eval_text turns a result of
// any tested type into a string, which lets one list of cases cover text, logical and numeric
// results. The later tests hold text_into to what eval returns and check which expressions are
// refused, and at which stage.
xbase::RecordLayout sample_layout() {
  xbase::RecordLayout l;
  auto add = [&](const char* name, char type, int len, int dec) {
    l.fields.push_back({name, type, len, dec, 0});
    // Byte 0 is the deleted flag, so the first field starts at 1 and each later one where the
    // previous ended: 1, 11, 17, 27, 35, 43, for a record of 44 bytes.
    l.offsets.push_back(l.record_length == 0 ? 1 : l.record_length);
    l.record_length = l.offsets.back() + len;
  };
  add("NOME", 'C', 10, 0);
  add("PCOD", 'N', 6, 0);
  add("VALOR", 'N', 10, 2);
  add("DATA", 'D', 8, 0);
  add("VAZIA", 'D', 8, 0);
  add("ATIVO", 'L', 1, 0);
  return l;
}

// " " + NOME + PCOD + VALOR + DATA + VAZIA + ATIVO
const char kRecord[] = " Feijao Ab   1448    -12.50" "20240531" "        " "T";

std::string eval_text(const std::string& expr) {
  xbase::RecordLayout l = sample_layout();
  // PROD is the alias the fields answer to, which is why PROD->NOME compiles.
  auto e = xbase::CompiledExpr::compile(expr, l, "PROD");
  // The 7 is the record number that the RECNO() case expects back.
  xbase::Value v = e->eval(reinterpret_cast<const std::uint8_t*>(kRecord), 7);
  if (v.is_text()) return v.text();
  if (v.is_logical()) return v.logical() ? ".T." : ".F.";
  // The prefix tells a numeric result from a text with the same digits.
  if (v.is_number()) return "n:" + xbase::format_str(v.num(), 12, 2);
  return "?";
}

// Halves round on the decimal value as written: 2.675 gives 2.68 although the nearest double lies
// slightly below it. Rounding comes before the width check, so 99999.5 becomes 100000, too wide
// for 5, and yields asterisks.
TEST(ExprEval, CaseTable) {
  // A negative SUBSTR start counts from the end, trailing blanks included: -3 in "Feijao Ab "
  // begins at "Ab ". The minus operator moves the left side's trailing blanks to the end, and =
  // accepts a matching prefix where == does not. DESCEND replaces each byte by 256 minus it, so
  // 'A' (0x41) gives 0xBF.
  struct Case {
    const char* expr;
    const char* want;
  } cases[] = {
      {"NOME", "Feijao Ab "},
      {"field->nome", "Feijao Ab "},
      {"PROD->NOME", "Feijao Ab "},
      {"_FIELD->Nome", "Feijao Ab "},
      {"Str(pcod,6)+str(valor,8,1)", "  1448   -12.5"},
      {"STR(PCOD)", "  1448"},
      {"STR(VALOR)", "    -12.50"},
      {"STR(2.675,5,2)", " 2.68"},
      {"STR(1.005,5,2)", " 1.01"},
      {"STR(-2.675,6,2)", " -2.68"},
      {"STR(8.995,5,2)", " 9.00"},
      {"STR(-0.001,5,2)", " 0.00"},
      {"STR(123456,5)", "*****"},
      {"STR(99999.5,5)", "*****"},
      {"STR(-1234,4)", "****"},
      {"STRZERO(pcod,8)", "00001448"},
      {"STRZERO(-12,6)", "-00012"},
      {"DTOS(data)", "20240531"},
      {"DTOS(vazia)", "        "},
      {"DTOC(data)", "05/31/24"},
      {"UPPER(nome)", "FEIJAO AB "},
      {"LOWER(nome)", "feijao ab "},
      {"SUBSTR(nome,2,3)", "eij"},
      {"SUBSTR(nome,-3)", "Ab "},
      {"SUBSTR(nome,-3,2)", "Ab"},
      {"SUBSTR(nome,0,2)", "Fe"},
      {"SUBSTR(nome,11)", ""},
      {"SUBSTR(nome,2,0)", ""},
      {"LEFT(nome,3)", "Fei"},
      {"LEFT(nome,0)", ""},
      {"RIGHT(RTRIM(nome),2)", "Ab"},
      {"PADL(TRIM(nome),12)", "   Feijao Ab"},
      {"PADR(ALLTRIM('  x '),3,'*')", "x**"},
      {"LTRIM('  a ')", "a "},
      {"'a  ' - 'b'", "ab  "},
      {"IIF(ativo, 'S', 'N')", "S"},
      {"IIF(pcod > 2000, 'S', 'N')", "N"},
      {"DESCEND('AB')", "\xBF\xBE"},
      {"VAL('  12.5x')", "n:       12.50"},
      {"pcod + 2", "n:     1450.00"},
      {"RECNO()", "n:        7.00"},
      {"DELETED()", ".F."},
      {"valor > 0", ".F."},
      {"pcod >= 1448 .and. !Empty(data)", ".T."},
      {"Empty(vazia) .OR. .F.", ".T."},
      {"!ativo", ".F."},
      {"nome = 'Fei'", ".T."},
      {"nome == 'Fei'", ".F."},
      {"'ij' $ nome", ".T."},
      {"pcod == 1448", ".T."},
      {"pcod <> 1448", ".F."},
      {"TTOS(vazia)", "00000000000000000"},
      {"HB_TTOS(data)", "20240531000000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval_text(c.expr), c.want) << c.expr;
}

// Keys are written through text_into: it must give eval's text, whatever a
// numeric field holds (odd texts included) and however little room is left.
TEST(ExprEval, TextIntoWritesWhatEvalGives) {
  xbase::RecordLayout l = sample_layout();
  // Each text is exactly six characters, the width of PCOD; a different length would shift the
  // fields behind it.
  const char* pcods[] = {"  1448", "     0", "    -0", "000012", "   -12", "  12  ", " 1 2 3", "    +5",
                         "      ", "-99999", "999999", " 12.5 ", "  0007", "    -7"};
  const char* exprs[] = {"Str(PCOD,6)", "Str(PCOD,8)+NOME", "Str(PCOD,4)", "Str(PCOD,6,1)", "Str(PCOD,0)",
                         "NOME+Str(PCOD,6)+Str(VALOR,8,1)", "Str(PCOD)", "Upper(NOME)+Str(-PCOD,7)", "'x'+NOME"};
  for (const char* pcod : pcods) {
    std::string rec = kRecord;
    rec.replace(static_cast<std::size_t>(l.offsets[1]), 6, pcod);
    const auto* r = reinterpret_cast<const std::uint8_t*>(rec.data());
    for (const char* expr : exprs) {
      auto e = xbase::CompiledExpr::compile(expr, l, "PROD");
      const std::string want = e->eval(r, 1).text();
      // No room, room that cuts the text short, and room for the longest result here, 24
      // characters.
      for (int room : {0, 5, 40}) {
        std::string got(40, '#');
        const int n = e->text_into(r, 1, got.data(), room);
        // The return value is the full length even when the text was cut: Str(PCOD,8)+NOME reports
        // 18 with room for 5.
        EXPECT_EQ(n, static_cast<int>(want.size())) << expr << " on \"" << pcod << "\"";
        EXPECT_EQ(got.substr(0, std::min<std::size_t>(want.size(), room)), want.substr(0, room))
            << expr << " on \"" << pcod << "\" in " << room;
        const std::size_t written = std::min<std::size_t>(want.size(), static_cast<std::size_t>(room));
        // The '#' filler must survive past the written part, which exposes padding or a terminator
        // as well as an overrun.
        EXPECT_EQ(got.substr(written), std::string(40 - written, '#')) << expr << " wrote beyond its text or room";
      }
    }
  }
  auto number = xbase::CompiledExpr::compile("PCOD", l, "PROD");
  char out[8];
  // A numeric result is no key text, and text_into answers -1 instead of a length.
  EXPECT_EQ(number->text_into(reinterpret_cast<const std::uint8_t*>(kRecord), 1, out, 8), -1);
}

TEST(ExprEval, RefusesWhatItCannotHandle) {
  xbase::RecordLayout l = sample_layout();
  // These fail at compile time: foreign alias, unknown field, unknown function, unfinished input
  // and too many arguments.
  for (const char* bad : {"OTHER->NOME", "NOSUCH", "FOO(nome)", "STR(", "nome +", "'abc", "STR(1,2,3,4)"}) {
    EXPECT_THROW(xbase::CompiledExpr::compile(bad, l, "PROD"), xbase::Error) << bad;
  }
  // Adding text to a number compiles; the type clash is raised only when the expression is
  // evaluated.
  auto e = xbase::CompiledExpr::compile("nome + pcod", l, "PROD");
  EXPECT_THROW(e->eval(reinterpret_cast<const std::uint8_t*>(kRecord), 1), xbase::Error);
}

}  // namespace
