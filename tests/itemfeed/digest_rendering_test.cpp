// The record digest must render record maps exactly as the digest tables in
// the stores' receive directories were computed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/common.h"
#include "itemfeed/record_digest.h"
#include "itemfeed/record_values.h"
#include "support/json.h"
#include "support/manifest.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"
#include "xbase/number_text.h"

using itemfeed::md5_hex;
using itemfeed::record_digest;
using itemfeed::render_record_map;
using itemfeed::render_text;
using itemfeed::render_value;
using xbase::Value;

namespace {

// The time of day is kept as milliseconds since midnight beside the day number: 14:05:00.000 gives
// ((14 * 60 + 5) * 60 + 0) * 1000 = 50700000. The parts are not range-checked here.
xbase::Timestamp stamp(int y, int m, int d, int h, int mi, int s, int ms) {
  return xbase::Timestamp{xbase::Date::from_ymd(y, m, d).jdn, ((h * 60 + mi) * 60 + s) * 1000 + ms};
}

// Compares the whole text of a map with several kinds of field, so that field order, separators
// and literal forms are pinned together. A change in one of them would make stored digests differ
// for records that did not change.
TEST(DigestRendering, ReferenceRecordHasItsKnownDigest) {
  common::RecordMap map;
  map.set("PCOD", Value::number(123, 6, 0));
  // The blanks that fill the field are part of the rendered text; trimming them would alter the
  // digest.
  map.set("PDESC", Value("CAFE      "));
  map.set("PVLUVENDA", Value::number(12.5, 10, 2));
  map.set("PDATACAD", Value(xbase::Date::from_ymd(2024, 6, 18)));
  map.set("FDATAREF", Value(stamp(2024, 6, 18, 14, 5, 0, 0)));
  map.set("ATIVO", Value(true));
  map.set("OBS", Value(""));
  const std::string text = render_record_map(map);
  EXPECT_EQ(text,
            "{\"PCOD\"=>123, \"PDESC\"=>\"CAFE      \", \"PVLUVENDA\"=>12.50, "
            "\"PDATACAD\"=>0d20240618, \"FDATAREF\"=>t\"2024-06-18 14:05\", \"ATIVO\"=>.T., "
            "\"OBS\"=>\"\"}");
  // record_digest adds a letter for the deleted flag before hashing, N for a standing record and X
  // for a deleted one, as the fixture texts below bear out. So deleting a record changes its
  // digest though its fields stay the same.
  EXPECT_EQ(record_digest(text, false), "ec663dec33f23b31d8399f7fbd3b3b8e");
  EXPECT_NE(record_digest(text, true), record_digest(text, false));
}

TEST(DigestRendering, ValuesAsLiterals) {
  struct Case {
    Value value;
    std::string text;
  };
  // A timestamp without a date shows its time alone, and seconds appear when they or the
  // milliseconds are not zero. A text goes in double quotes, in single quotes if it holds a double
  // quote, in brackets if it holds both. Line breaks call for the escaped e form. Bytes above 127
  // pass through unchanged, even where they are not valid UTF-8.
  const std::vector<Case> cases = {
      {Value(xbase::Timestamp{}), "t\"00:00\""},
      {Value(stamp(2024, 6, 18, 14, 5, 7, 0)), "t\"2024-06-18 14:05:07\""},
      {Value(stamp(2024, 6, 18, 14, 5, 0, 250)), "t\"2024-06-18 14:05:00.250\""},
      {Value(xbase::Date{}), "0d00000000"},
      {Value::number(0, 10, 2), "0.00"},
      {Value::number(-3, 10, 2), "-3.00"},
      {Value::number(148, 12, 3), "148.000"},
      {Value::number(-0.0, 10, 2), "0.00"},
      {Value::number(1031, 6, 0), "1031"},
      {Value(false), ".F."},
      {Value(), "NIL"},
      {Value("a\"b"), "'a\"b'"},
      {Value("a\"b'"), "[a\"b']"},
      {Value("x\r\ny"), "e\"x\\r\\ny\""},
      {Value("q\"\r\n"), "e\"q\\\"\\r\\n\""},
      {Value("\xC3\xA7\xE9"), "\"\xC3\xA7\xE9\""},
  };
  for (const Case& c : cases) EXPECT_EQ(render_value(c.value), c.text);
}

TEST(DigestRendering, DistinctTextsRenderDistinctly) {
  // Texts holding every quote kind and brackets still render apart.
  const std::vector<std::string> texts = {"a\"b']", "a\"b'] ", "a\\\"b']", "a\"b'\\]", "\x01", "\\x01"};
  // Compares the 15 pairs of the six texts. In the first text the double quote, the apostrophe and
  // the closing bracket rule out the three plain delimiters at once. The last two are a single
  // byte 1 and the four characters that spell its escape.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t j = i + 1; j < texts.size(); ++j) {
      EXPECT_NE(render_text(texts[i]), render_text(texts[j])) << i << " " << j;
    }
  }
}

TEST(DigestRendering, NumericFieldTextsRenderAsTheirValues) {
  // Rendered straight from a numeric field's text, or declined: never other
  // than the value the engine decodes from that text.
  struct Case {
    // The whole field as stored, blanks included: its size also serves as the width of the decoded
    // value.
    std::string field;
    int decimals;
    const char* text;  // nullptr: declined, rendered from the value instead
  };
  // A number that needs 16 digits at the field's decimals is declined: 99999999999999.9 has 15
  // with one decimal but 16 with two. Blanks and NUL bytes are skipped even between digits, and a
  // field without digits gives zero. The text with NULs needs its explicit length, as a C string
  // would end at the first one.
  const std::vector<Case> cases = {
      {"    12.50", 2, "12.50"},
      {"  -12.50", 2, "-12.50"},
      {"   -0.01", 2, "-0.01"},
      {"    0.000", 3, "0.000"},
      {"  00.50", 2, "0.50"},
      {"  007", 0, "7"},
      {"      .5", 2, "0.50"},
      {"   -0.00", 2, "0.00"},
      {"     -0", 0, "0"},
      {"   -3.1", 2, "-3.10"},
      {"    +7", 1, "7.0"},
      {"        ", 3, "0.000"},
      {"      ", 0, "0"},
      {"  1 2.5", 1, "12.5"},
      {"  0012", 0, "12"},
      {"   12.", 0, "12"},
      {"    .", 2, "0.00"},
      {"    -", 0, "0"},
      {std::string("  \0\0 5", 6), 0, "5"},
      {"999999999999999", 0, "999999999999999"},
      {"99999999999999.9", 1, "99999999999999.9"},
      {"999999999999999.9", 1, nullptr},  // 16 digits
      {"99999999999999.9", 2, nullptr},   // 16 digits once scaled
      {"1000000000000000", 0, nullptr},
      {"   1.25", 1, nullptr},             // more decimals than the field's
      {"   1.50", 0, nullptr},
      {"  1e5", 0, nullptr},
      {"   5-", 0, nullptr},
      {"  --5", 0, nullptr},
      {"****", 2, nullptr},
      {"  0.000000000000000001", 18, nullptr},
  };
  for (const Case& c : cases) {
    const std::string& field = c.field;
    const Value decoded = Value::number(xbase::parse_number_text(field.data(), field.size()),
                                        static_cast<int>(field.size()), c.decimals);
    // The leading x shows that the call appends to what the string holds, and that a declined
    // field leaves it untouched.
    std::string out = "x";
    const bool direct = itemfeed::append_number_field(out, field, c.decimals);
    EXPECT_EQ(direct, c.text != nullptr) << c.field;
    if (direct) {
      EXPECT_EQ(out, "x" + std::string(c.text)) << c.field;
      // Both routes must give the same text, or a record would get one digest from its bytes and
      // another from its map.
      EXPECT_EQ(out.substr(1), render_value(decoded)) << c.field;
    } else {
      EXPECT_EQ(out, "x") << c.field;
    }
  }
}

TEST(DigestRendering, EmptyMapAndMd5) {
  EXPECT_EQ(render_record_map(common::RecordMap{}), "{=>}");
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
}

// ---- the fixture product table and its digests ----

struct FixtureDigest {
  // Record number in se_prod, as passed to go_to. The other members belong to that record: md5 is
  // the hash of text, and text is the rendered map followed by N or X for the deleted flag.
  long recno = 0;
  std::string md5;
  std::string text;  // bytes
};

std::vector<FixtureDigest> fixture_digests() {
  std::vector<FixtureDigest> rows;
  const testsupport::Json all = testsupport::read_json_file(testsupport::fixture("system/se_prod.digests.json"));
  for (const testsupport::Json& r : all.array())
    rows.push_back({static_cast<long>(r["recno"].number()), r["md5"].str(), r["text"].str()});
  return rows;
}

// Checks the recorded pairs against each other without opening the table. If this passes and a
// test below fails, the rendering is at fault rather than the fixture.
TEST(DigestRendering, FixtureTextsHashToTheirDigests) {
  const auto rows = fixture_digests();
  ASSERT_EQ(rows.size(), 120u);
  for (const auto& row : rows) EXPECT_EQ(md5_hex(row.text), row.md5) << "record " << row.recno;
}

TEST(DigestRendering, FixtureTableRendersAsRecorded) {
  const auto rows = fixture_digests();
  // The table is opened from a copy, so the fixture stays as it is whatever is done to the files.
  testsupport::TempDir dir;
  for (const char* ext : {".dbf", ".cdx", ".fpt"}) {
    testsupport::copy_file(std::string(FIXTURES_DIR) + "/system/se_prod" + ext, dir / (std::string("se_prod") + ext));
  }
  auto& engine = xbase::engine();
  engine.open(dir / "se_prod.dbf", "digest_src", true);
  // SCATTER takes no argument and reads the current work area, so the selection has to come before
  // the loop.
  xbase::WorkArea& area = engine.select("digest_src");
  ASSERT_EQ(area.rec_count(), rows.size());
  for (const auto& row : rows) {
    area.go_to(static_cast<std::uint32_t>(row.recno));
    const common::RecordMap map = SCATTER();
    std::string rendered = render_record_map(map);
    EXPECT_EQ(rendered + (area.deleted() ? "X" : "N"), row.text) << "record " << row.recno;
    EXPECT_EQ(record_digest(rendered, area.deleted()), row.md5) << "record " << row.recno;
  }
  engine.close("digest_src");
}

TEST(DigestRendering, ReplicatedRowsRenderAsRecorded) {
  // Table replication renders each record from its bytes, one digest context
  // serving every record.
  const auto rows = fixture_digests();
  testsupport::TempDir dir;
  for (const char* ext : {".dbf", ".cdx", ".fpt"}) {
    testsupport::copy_file(std::string(FIXTURES_DIR) + "/system/se_prod" + ext, dir / (std::string("se_prod") + ext));
  }
  auto& engine = xbase::engine();
  xbase::WorkArea& area = engine.open(dir / "se_prod.dbf", "digest_src", true);
  const itemfeed::RecordLayout layout = itemfeed::RecordLayout::of(area);
  itemfeed::RecordValues row(layout);
  // Reused for the whole table, so state left over from one record would spoil the digest of the
  // next.
  itemfeed::RecordDigester digester;
  std::string md5;
  ASSERT_EQ(area.rec_count(), rows.size());
  for (const auto& expected : rows) {
    area.go_to(static_cast<std::uint32_t>(expected.recno));
    const std::string& rendered = row.read(area);
    EXPECT_EQ(rendered + (area.deleted() ? "X" : "N"), expected.text) << "record " << expected.recno;
    itemfeed::RecordDigester::hex(digester.digest(rendered, area.deleted()), md5);
    EXPECT_EQ(md5, expected.md5) << "record " << expected.recno;
    // The values asked for afterwards are the ones the engine decodes.
    for (std::size_t i = 0; i < layout.size(); ++i) EXPECT_EQ(row.value(i), area.get(i)) << layout.name(i);
  }
  engine.close("digest_src");
}

TEST(DigestRendering, FixtureDigestTableHoldsTheSameDigests) {
  const auto rows = fixture_digests();
  testsupport::TempDir dir;
  testsupport::copy_file(std::string(FIXTURES_DIR) + "/system/_vovozi__se_prod.hash", dir / "digests.hash");
  auto& engine = xbase::engine();
  engine.open(dir / "digests.hash", "digest_tab", true);
  xbase::WorkArea& area = engine.select("digest_tab");
  ASSERT_EQ(area.rec_count(), rows.size());
  for (const auto& row : rows) {
    // Row n of the digest table belongs to record n of the product table, so one record number
    // serves both.
    area.go_to(static_cast<std::uint32_t>(row.recno));
    EXPECT_EQ(area.get("REGMD5").text(), row.md5);
  }
  engine.close("digest_tab");
}

}  // namespace
