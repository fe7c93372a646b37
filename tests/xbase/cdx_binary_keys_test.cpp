// Tags over binary fields as other products index them, made by hand:
// integer fields (I) in 4-byte keys, currency (Y), double (B) and timestamp
// (T) fields in 8-byte keys. Each is walked both ways, resumed after a go-to,
// and sought for values present and absent; an integer tag marked descending
// is sought downward. Tags whose keys a seek value cannot be made into are
// walked but refuse every seek, naming the tag and the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/cdx_builder.h"
#include "support/make_table.h"
#include "support/tag_walk.h"
#include "support/temp_dir.h"
#include "xbase/cdx_key.h"
#include "xbase/engine.h"

namespace {

using testsupport::walk_order;
using xbase::Timestamp;
using xbase::Value;
using xbase::cdx::Entry;

// Big-endian of the value plus 0x80000000.
std::string int_key(std::int64_t v) {
  const auto u = static_cast<std::uint32_t>(v + 0x80000000LL);
  return {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8), static_cast<char>(u)};
}

// Where a value sorts: the number, or the day and its fraction.
double rank(const Value& v) { return v.is_timestamp() ? v.timestamp().jdn + v.timestamp().ms / 86400000.0 : v.num(); }

std::string key_of(char stored_type, const Value& v) {
  return stored_type == 'I' ? int_key(static_cast<std::int64_t>(v.num())) : xbase::cdx::encode_double(rank(v));
}

// The table's only field is K; `stored_type`, when it differs from the type
// created, is written into its descriptor afterwards (the records' bytes are
// the same for both). Gives the record numbers in the tag's order.
std::vector<std::uint32_t> make_keyed_table(const std::string& dbf, const xbase::FieldDef& field, char stored_type,
                      const std::vector<Value>& values, const std::string& key_expr, int key_length,
                      std::vector<Entry> entries, const std::string& collation = {}) {
  std::vector<testsupport::TableRow> rows;
  for (const Value& v : values) rows.push_back({{{"K", v}}});
  testsupport::make_table(dbf, {field}, rows);
  if (stored_type != field.type) {
    std::string bytes = testsupport::read_file(dbf);
    bytes[32 + 11] = stored_type;
    testsupport::write_file(dbf, bytes);
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return xbase::cdx::compare_entry(a.key, a.recno, b.key, b.recno) < 0;
  });
  testsupport::ForeignTag tag{"K", key_expr, key_length, xbase::cdx::pad_byte(field.type), std::move(entries), {}, 0, 0, 0};
  tag.max_leaf_keys = 4;  // a few leaves under a root
  std::string cdx = testsupport::build_foreign_cdx(tag);
  if (!collation.empty()) cdx = testsupport::with_collation(std::move(cdx), collation);
  testsupport::write_file(dbf.substr(0, dbf.size() - 4) + ".cdx", cdx);
  std::vector<std::uint32_t> order;
  for (const Entry& e : tag.entries) order.push_back(e.recno);
  return order;
}

struct BinaryCase {
  const char* name;
  xbase::FieldDef field;  // as created
  char stored_type;
  int key_length;
  std::vector<Value> present;  // the records' values, in record order
  std::vector<Value> absent;
};

void PrintTo(const BinaryCase& c, std::ostream* os) { *os << c.name; }

const BinaryCase kCases[] = {
    {"integer",
     {"K", 'I', 4, 0, 0},
     'I',
     4,
     {10248, -1, 0, 2147483647, 3, 41, -2147483647 - 1, 0, 10657, 1, -10248, 11077, 4, 41},
     {-2147483647, -2, 2, 2.5, -0.5, 5000, 3e9, -3e9}},
    {"currency",  // made as an 8-byte integer with 4 decimals, stored the same way
     {"K", 'I', 8, 4, 0},
     'Y',
     8,
     {0.5, -12345.6789, 0.0, 1e12, -0.0001, 100.0, -5e11, 100.0},
     {-1.0, 0.25, 99.0, 2e12, -6e11}},
    {"double",
     {"K", 'B', 8, 2, 0},
     'B',
     8,
     {3.25, -1e300, 0.0, 1e300, -2.5, 1e-9, 3.25},
     {-3.0, 1.0, 4.0, 1e301, -1e301}},
    {"timestamp",  // made as '@', stored the same way
     {"K", '@', 8, 0, 0},
     'T',
     8,
     {Timestamp{2451545, 43200000}, Timestamp{}, Timestamp{5373484, 86399999}, Timestamp{1721426, 0},
      Timestamp{2451545, 0}, Timestamp{2451545, 43200000}},
     {Timestamp{2451545, 1}, Timestamp{2451544, 0}, Timestamp{5373485, 0}, Timestamp{0, 1}}},
};

class CdxBinaryKeys : public ::testing::TestWithParam<BinaryCase> {
 protected:
  void TearDown() override { xbase::engine().close_all(); }
};

TEST_P(CdxBinaryKeys, AreWalkedAndSoughtAsStored) {
  const BinaryCase& c = GetParam();
  testsupport::TempDir tmp;
  const std::string dbf = tmp / "t.dbf";
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < c.present.size(); ++i)
    entries.push_back(Entry{key_of(c.stored_type, c.present[i]), static_cast<std::uint32_t>(i + 1), 0});
  const std::vector<std::uint32_t> order =
      make_keyed_table(dbf, c.field, c.stored_type, c.present, "K", c.key_length, entries);

  xbase::Engine& eng = xbase::engine();
  xbase::WorkArea& a = eng.open(dbf, "F", false);
  a.set_order("K");
  EXPECT_EQ(walk_order(a, true), order);
  EXPECT_EQ(walk_order(a, false), order);
  for (std::size_t k = 0; k + 1 < order.size(); ++k) {
    a.go_to(order[k]);
    a.skip();
    EXPECT_EQ(a.recno(), order[k + 1]) << "skip from record " << order[k];
  }
  // Present values find the first record holding them in tag order.
  for (const Value& v : c.present) {
    const std::size_t first = static_cast<std::size_t>(
        std::find_if(order.begin(), order.end(), [&](std::uint32_t r) { return rank(c.present[r - 1]) == rank(v); }) -
        order.begin());
    ASSERT_TRUE(a.seek(v)) << "value " << rank(v);
    EXPECT_EQ(a.recno(), order[first]) << "value " << rank(v);
  }
  // Absent values are not found; a soft seek stops at the next greater one.
  for (const Value& v : c.absent) {
    EXPECT_FALSE(a.seek(v)) << "value " << rank(v);
    EXPECT_TRUE(a.eof());
    const auto next = std::find_if(order.begin(), order.end(), [&](std::uint32_t r) { return rank(c.present[r - 1]) > rank(v); });
    EXPECT_FALSE(a.seek(v, true)) << "value " << rank(v);
    if (next == order.end()) {
      EXPECT_TRUE(a.eof()) << "value " << rank(v);
    } else {
      EXPECT_EQ(a.recno(), *next) << "value " << rank(v);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FieldTypes, CdxBinaryKeys, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BinaryCase>& info) { return std::string(info.param.name); });

class CdxBinaryKeysFixed : public ::testing::Test {
 protected:
  void TearDown() override { xbase::engine().close_all(); }
};

// The integer keys as other products write them (10248 is 80 00 28 08), and
// the tag stays read only: a write is refused naming it, and no file changes.
TEST_F(CdxBinaryKeysFixed, IntegerTagIsReadOnly) {
  EXPECT_EQ(int_key(10248), std::string("\x80\x00\x28\x08", 4));
  EXPECT_EQ(xbase::cdx::encode_key(Value(10248), 'N', 4), int_key(10248));
  EXPECT_EQ(xbase::cdx::encode_key(Value(-2147483647 - 1), 'N', 4), std::string(4, '\0'));
  testsupport::TempDir tmp;
  const std::string dbf = tmp / "t.dbf", cdx = tmp / "t.cdx";
  make_keyed_table(dbf, {"K", 'I', 4, 0, 0}, 'I', {Value(7), Value(-7)}, "K", 4,
                   {Entry{int_key(7), 1, 0}, Entry{int_key(-7), 2, 0}});
  const std::string dbf_before = testsupport::read_file(dbf), cdx_before = testsupport::read_file(cdx);
  xbase::WorkArea& a = xbase::engine().open(dbf, "F", true);
  a.set_order("K");
  ASSERT_TRUE(a.seek(Value(-7)));
  EXPECT_EQ(a.recno(), 2u);
  try {
    a.append_blank();
    ADD_FAILURE() << "write not refused";
  } catch (const xbase::Error& e) {
    EXPECT_EQ(e.kind(), xbase::ErrorKind::Unsupported) << e.what();
    EXPECT_NE(std::string(e.what()).find("tag K"), std::string::npos) << e.what();
  }
  xbase::engine().close_all();
  EXPECT_EQ(testsupport::read_file(dbf), dbf_before);
  EXPECT_EQ(testsupport::read_file(cdx), cdx_before);
}

// A descending tag walks from the greatest integer down; a soft seek of a
// value no key equals stops at the next smaller one.
TEST_F(CdxBinaryKeysFixed, DescendingIntegerTagSeeksDownward) {
  testsupport::TempDir tmp;
  const std::string dbf = tmp / "t.dbf", cdx = tmp / "t.cdx";
  const std::vector<Value> values = {5, -3, 10, 2, 2147483647, -2147483647 - 1};
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < values.size(); ++i)
    entries.push_back(Entry{int_key(static_cast<std::int64_t>(values[i].num())), static_cast<std::uint32_t>(i + 1), 0});
  std::vector<std::uint32_t> order = make_keyed_table(dbf, {"K", 'I', 4, 0, 0}, 'I', values, "K", 4, entries);
  std::reverse(order.begin(), order.end());
  testsupport::write_file(cdx, testsupport::with_descending_tag(testsupport::read_file(cdx)));
  xbase::WorkArea& a = xbase::engine().open(dbf, "F", false);
  a.set_order("K");
  EXPECT_EQ(walk_order(a, true), order);
  EXPECT_EQ(walk_order(a, false), order);
  struct Soft {
    double value;
    bool found;
    std::uint32_t recno;  // 0: end of file
  };
  const Soft cases[] = {{2, true, 4},     {2.5, false, 4},  {4.5, false, 4},          {7, false, 1},
                        {-2.5, false, 2}, {3e9, false, 5},  {-2147483648.0, true, 6}, {-3e9, false, 0}};
  for (const Soft& c : cases) {
    EXPECT_EQ(a.seek(Value(c.value), true), c.found) << "value " << c.value;
    if (c.recno == 0) {
      EXPECT_TRUE(a.eof()) << "value " << c.value;
    } else {
      EXPECT_EQ(a.recno(), c.recno) << "value " << c.value;
    }
  }
}

struct UnformedCase {
  const char* name;
  xbase::FieldDef field;
  const char* key_expr;
  int key_length;
  const char* reason;
  const char* collation;
};

void PrintTo(const UnformedCase& c, std::ostream* os) { *os << c.name; }

const UnformedCase kUnformed[] = {
    {"numeric_field_in_4_bytes", {"K", 'N', 10, 0, 0}, "K", 4, "key type and length do not match the index", ""},
    {"integer_expression_in_4_bytes", {"K", 'I', 4, 0, 0}, "K+0", 4, "key type and length do not match the index", ""},
    {"date_in_4_bytes", {"K", 'D', 8, 0, 0}, "K", 4, "key type and length do not match the index", ""},
    {"unknown_function_in_8_bytes", {"K", 'I', 4, 0, 0}, "NOSUCHFN(K)", 8, "key type unknown", ""},
    {"unknown_function_in_4_bytes", {"K", 'I', 4, 0, 0}, "NOSUCHFN(K)", 4, "key type unknown", ""},
    {"text_in_another_collation", {"K", 'C', 4, 0, 0}, "K", 4, "collation other than byte order", "DUTCH"},
};

class CdxUnformedKeys : public ::testing::TestWithParam<UnformedCase> {
 protected:
  void TearDown() override { xbase::engine().close_all(); }
};

// The tag is walked in its own order, but every seek is refused with an
// error naming the file, the tag and the reason.
TEST_P(CdxUnformedKeys, AreWalkedButNotSought) {
  const UnformedCase& c = GetParam();
  testsupport::TempDir tmp;
  const std::string dbf = tmp / "t.dbf";
  std::vector<Value> values;
  std::vector<Entry> entries;
  for (std::uint32_t r = 1; r <= 9; ++r) {
    const int n = static_cast<int>((r * 5) % 9 + 1);  // no key ending in zero bytes
    if (c.field.type == 'C') {
      values.push_back(Value(std::to_string(n)));
      entries.push_back(Entry{xbase::cdx::encode_key(values.back(), 'C', c.key_length), r, 0});
      continue;
    }
    values.push_back(c.field.type == 'D' ? Value(xbase::Date{2451545 + n}) : Value(n));
    entries.push_back(Entry{c.key_length == 4 ? int_key(n) : xbase::cdx::encode_double(n), r, 0});
  }
  const std::vector<std::uint32_t> order =
      make_keyed_table(dbf, c.field, c.field.type, values, c.key_expr, c.key_length, entries, c.collation);
  xbase::WorkArea& a = xbase::engine().open(dbf, "F", false);
  a.set_order("K");
  EXPECT_EQ(walk_order(a, true), order);
  EXPECT_EQ(walk_order(a, false), order);
  a.go_to(order[3]);
  a.skip();
  EXPECT_EQ(a.recno(), order[4]);
  for (const bool soft : {false, true}) {
    try {
      a.seek(values[0], soft);
      ADD_FAILURE() << "seek not refused";
    } catch (const xbase::Error& e) {
      const std::string what = e.what();
      EXPECT_EQ(e.kind(), xbase::ErrorKind::Unsupported) << what;
      EXPECT_NE(what.find("t.cdx"), std::string::npos) << what;
      EXPECT_NE(what.find("seek refused: tag K"), std::string::npos) << what;
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tags, CdxUnformedKeys, ::testing::ValuesIn(kUnformed),
                         [](const ::testing::TestParamInfo<UnformedCase>& info) { return std::string(info.param.name); });

}  // namespace
