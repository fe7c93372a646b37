// Tables created, written, reopened and read back; work-area rules.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "xbase/engine.h"
#include "xbase/number_text.h"

namespace {

using xbase::Date;
using xbase::ErrorKind;
using xbase::FieldDef;
using xbase::Timestamp;
using xbase::Value;

// Eleven fields whose widths add up to 95 bytes, so with the deletion flag a record takes 96.
// CreateAppendUpdateReopen counts on this: its file size uses 11 fields and 96 bytes, and it looks
// up MOMENTO and MOEDA by their positions 6 and 9. Adding, moving or resizing a field here means
// changing those numbers too.
std::vector<FieldDef> all_types() {
  return {{"CODIGO", 'N', 6, 0}, {"NOME", 'C', 20, 0}, {"VALOR", 'N', 10, 2}, {"DATA", 'D', 8, 0},
          {"ATIVO", 'L', 1, 0},  {"OBS", 'M', 10, 0},  {"MOMENTO", 'T', 8, 0}, {"QTD", 'I', 4, 0},
          {"PESO", 'B', 8, 3},   {"MOEDA", 'Y', 8, 4}, {"FRAC", 'F', 12, 4}};
}

class WorkAreaTest : public ::testing::Test {
 protected:
  // The engine outlives each test, so open areas and the hide-deleted switch would carry over into
  // the next one. Closing here also comes before the fixture's members, and with them the
  // temporary directory, are destroyed.
  void TearDown() override {
    xbase::engine().close_all();
    xbase::engine().set_hide_deleted(false);
  }
  xbase::Engine& eng = xbase::engine();
  testsupport::TempDir tmp;
  // Built from tmp, so it has to stay declared after it.
  std::string path = tmp / "t.dbf";
};

// Runs f and returns the kind of the xbase::Error it throws. When nothing is thrown the test is
// already marked as failed, and Io is returned only because some value must be; no caller here
// expects Io. Exceptions of other types pass through.
ErrorKind kind_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const xbase::Error& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no error raised";
  return ErrorKind::Io;
}

TEST_F(WorkAreaTest, CreateAppendUpdateReopen) {
  eng.create_table(path, all_types());
  {
    xbase::WorkArea& a = eng.open(path, "t", true);
    EXPECT_TRUE(a.eof());
    EXPECT_EQ(a.field(6).type, '@');  // timestamps are stored as '@'
    EXPECT_EQ(a.field(9).type, 'I');  // currency becomes a scaled 64-bit integer
    for (int i = 1; i <= 3; ++i) {
      ASSERT_TRUE(a.append_blank());
      a.put("codigo", Value(i));
      a.put("NOME", Value("item " + std::to_string(i)));
      a.put("VALOR", Value(2.675 * i));
      a.put("DATA", Value(Date::from_ymd(2024, 3, i)));
      a.put("ATIVO", Value(i % 2 == 1));
      // The length and the letter both depend on i, so a mixed-up memo would show: record 1 gets
      // 100 times 'b', record 2 gets 200 times 'c'.
      a.put("OBS", Value(std::string(i * 100, static_cast<char>('a' + i))));
      a.put("MOMENTO", Value(Timestamp{Date::from_ymd(2024, 6, 18).jdn, 3723004}));
      // Starts from the smallest 32-bit integer, written as a subtraction because 2147483648 does
      // not fit an int. Record 2 gets -2147483646.
      a.put("QTD", Value(-2147483647 - 1 + i));
      a.put("PESO", Value(0.125 * i));
      a.put("MOEDA", Value(1.23456));
      a.put("FRAC", Value(-1.00005));
    }
    a.go_to(2);
    a.delete_record();
    a.put("OBS", Value("short"));  // memo shrinks in place
    a.go_to(3);
    a.put("OBS", Value(std::string(5000, 'z')));  // memo grows
    // There was no commit, so the values read back below also prove that moving between records
    // and closing store pending changes. The area was opened as "t", and the alias matches in
    // either case.
    eng.close("T");
  }
  const std::string bytes = testsupport::read_file(path);
  EXPECT_EQ(bytes.back(), '\x1a');
  xbase::WorkArea& a = eng.open(path, "T", true);
  ASSERT_EQ(a.rec_count(), 3u);
  // Header 32, field descriptors 352, two bytes closing the header, three records of 96 and the
  // end mark: 675 bytes.
  EXPECT_EQ(bytes.size(), 32u + 32 * 11 + 2 + 3 * 96 + 1);
  a.go_to(2);
  EXPECT_TRUE(a.deleted());
  EXPECT_EQ(a.get("OBS").text(), "short");
  EXPECT_EQ(a.get("VALOR").num(), 5.35);
  EXPECT_EQ(a.get("DATA").date(), Date::from_ymd(2024, 3, 2));
  EXPECT_FALSE(a.get("ATIVO").logical());
  EXPECT_EQ(a.get("NOME").text(), "item 2              ");
  EXPECT_EQ(a.get("QTD").num(), -2147483646);
  EXPECT_EQ(a.get("PESO").num(), 0.25);
  // 1.23456 is kept to four decimals; FRAC below rounds its half away from zero, from -1.00005 to
  // -1.0001.
  EXPECT_EQ(a.get("MOEDA").num(), 1.2346);
  EXPECT_EQ(a.get("FRAC").num(), -1.0001);
  EXPECT_EQ(a.get("MOMENTO").timestamp(), (Timestamp{Date::from_ymd(2024, 6, 18).jdn, 3723004}));
  a.go_to(3);
  EXPECT_EQ(a.get("OBS").text(), std::string(5000, 'z'));
  a.go_to(1);
  EXPECT_EQ(a.get("OBS").text(), std::string(100, 'b'));
  a.put("OBS", Value(""));
  eng.close("T");
  xbase::WorkArea& b = eng.open(path, "T", true);
  // No go_to is needed: a freshly opened table stands on record 1, whose memo was just emptied.
  EXPECT_EQ(b.get("OBS").text(), "");
}

TEST_F(WorkAreaTest, EndOfFileHoldsThePhantomBlankRecord) {
  eng.create_table(path, all_types());
  xbase::WorkArea& a = eng.open(path, "T", true);
  EXPECT_TRUE(a.eof());
  EXPECT_TRUE(a.bof());
  // At the end of file the record number is one past the last record, so it is 1 in an empty table
  // and 2 after the append below.
  EXPECT_EQ(a.recno(), 1u);
  EXPECT_EQ(a.get("NOME").text(), std::string(20, ' '));
  EXPECT_EQ(a.get("VALOR").num(), 0);
  EXPECT_TRUE(a.get("DATA").date().empty());
  EXPECT_FALSE(a.get("ATIVO").logical());
  EXPECT_EQ(a.get("OBS").text(), "");
  ASSERT_TRUE(a.append_blank());
  a.skip(1);
  EXPECT_TRUE(a.eof());
  EXPECT_EQ(a.recno(), 2u);
  a.skip(-1);
  EXPECT_EQ(a.recno(), 1u);
  a.skip(-1);
  EXPECT_TRUE(a.bof());
  // Skipping back from the first record sets BOF but leaves the position on it.
  EXPECT_EQ(a.recno(), 1u);
}

TEST_F(WorkAreaTest, BadValuesAreRefusedWithoutTouchingTheRecord) {
  eng.create_table(path, all_types());
  xbase::WorkArea& a = eng.open(path, "T", true);
  ASSERT_TRUE(a.append_blank());
  a.put("CODIGO", Value(123));
  EXPECT_EQ(kind_of([&] { a.put("CODIGO", Value(1234567)); }), ErrorKind::DataWidth);
  EXPECT_EQ(kind_of([&] { a.put("CODIGO", Value("12")); }), ErrorKind::DataType);
  EXPECT_EQ(kind_of([&] { a.put("DATA", Value(3)); }), ErrorKind::DataType);
  EXPECT_EQ(kind_of([&] { a.put("OBS", Value(true)); }), ErrorKind::DataType);
  EXPECT_EQ(kind_of([&] { a.put("QTD", Value(3e9)); }), ErrorKind::DataWidth);
  EXPECT_EQ(kind_of([&] { a.get("NOPE"); }), ErrorKind::NotFound);
  // The refused puts above left the earlier value in place.
  EXPECT_EQ(a.get("CODIGO").num(), 123);
}

TEST_F(WorkAreaTest, DiscardedChangesAreNotStored) {
  eng.create_table(path, all_types());
  {
    xbase::WorkArea& a = eng.open(path, "T", true);
    ASSERT_TRUE(a.append_blank());
    a.put("CODIGO", Value(7));
    // Fixes 7 as the stored value; the discard below drops only the 8 and the memo put after it.
    a.commit();
    a.put("CODIGO", Value(8));
    a.put("OBS", Value("half"));
    a.discard_pending();
    eng.close("T");
  }
  xbase::WorkArea& a = eng.open(path, "T", true);
  EXPECT_EQ(a.get("CODIGO").num(), 7);
  EXPECT_EQ(a.get("OBS").text(), "");
}

TEST_F(WorkAreaTest, AliasesAreUniqueWithoutRegardToCase) {
  eng.create_table(path, all_types());
  eng.open(path, "Prod", false);
  // Both opens are shared, so the alias is what clashes, not access to the table.
  EXPECT_EQ(kind_of([&] { eng.open(path, "PROD", false); }), ErrorKind::Alias);
  EXPECT_EQ(&eng.select("prod"), eng.find("PROD"));
  EXPECT_EQ(kind_of([&] { eng.select("other"); }), ErrorKind::Alias);
  EXPECT_EQ(kind_of([&] { eng.open(tmp / "missing.dbf", "M", false); }), ErrorKind::NotFound);
  eng.close("PROD");
  EXPECT_EQ(eng.find("prod"), nullptr);
}

TEST_F(WorkAreaTest, SeekWithoutControllingTagIsAnError) {
  eng.create_table(path, all_types());
  xbase::WorkArea& a = eng.open(path, "T", true);
  EXPECT_THROW(a.seek(Value(1)), xbase::Error);
}

TEST_F(WorkAreaTest, CopyEvaluatesTheConditionOncePerVisibleRecordInOrder) {
  eng.create_table(path, all_types());
  xbase::WorkArea& a = eng.open(path, "T", true);
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(a.append_blank());
    a.put("CODIGO", Value(i));
    a.put("OBS", Value("memo " + std::to_string(i)));
    if (i == 2 || i == 4) a.delete_record();
  }
  for (bool hide : {false, true}) {
    eng.set_hide_deleted(hide);
    std::vector<int> seen;
    eng.copy_to(a, "mem:_copy", [&] {
      seen.push_back(static_cast<int>(a.get("CODIGO").num()));
      // Record 3 is visited but not copied, which tells evaluating the condition apart from
      // copying.
      return seen.back() != 3;
    }, {"obs", "CODIGO"});
    EXPECT_EQ(seen, hide ? std::vector<int>({1, 3, 5}) : std::vector<int>({1, 2, 3, 4, 5}));
    xbase::WorkArea& c = eng.open("mem:_copy", "C", true);
    ASSERT_EQ(c.field_count(), 2u);
    EXPECT_EQ(c.field(0).name, "OBS");
    // One fewer than visited, for the rejected record 3: four copies with deleted records shown,
    // two with them hidden.
    ASSERT_EQ(c.rec_count(), seen.size() - 1);
    c.go_to(2);
    // Shown, the copy holds 1, 2, 4 and 5, so its second record is the deleted 2, flag included.
    // Hidden, it holds 1 and 5.
    EXPECT_EQ(c.get("OBS").text(), hide ? "memo 5" : "memo 2");
    EXPECT_EQ(c.deleted(), !hide);
    eng.close("C");
  }
  eng.drop_table("mem:_copy");
  EXPECT_FALSE(eng.table_exists("mem:_copy"));
  eng.drop_table("mem:_copy");  // a missing table is no error
}

TEST_F(WorkAreaTest, MemTablesAreReplacedWhenCreatedAgain) {
  eng.create_table("mem:_t", {{"A", 'C', 3, 0}});
  {
    xbase::WorkArea& m = eng.open("mem:_t", "M", true);
    ASSERT_TRUE(m.append_blank());
    eng.close("M");
  }
  // Differs from the first name only in case, yet replaces that table: the record and field A are
  // gone.
  eng.create_table("mem:_T", {{"B", 'N', 3, 0}});
  xbase::WorkArea& m = eng.open("MEM:_t", "M", true);
  EXPECT_EQ(m.rec_count(), 0u);
  EXPECT_EQ(m.field(0).name, "B");
}

TEST(NumberText, RoundsHalfAwayFromZeroOnSixteenDigits) {
  // 2.675 and 1.005 have no exact binary form and lie just beside the half, so rounding must work
  // on their sixteen-digit decimal value. A result that rounds to zero loses its minus sign. Text
  // too wide for w becomes asterisks, even when only rounding makes it so: 99.995 turns into
  // 100.00, six characters for a width of five.
  struct Case {
    double v;
    int w, d;
    const char* text;
  } cases[] = {{2.675, 6, 2, "  2.68"}, {1.005, 5, 2, " 1.01"}, {-2.675, 6, 2, " -2.68"}, {0.125, 5, 2, " 0.13"},
               {-0.005, 5, 2, "-0.01"}, {10.0 / 3, 5, 2, " 3.33"}, {8.995, 5, 2, " 9.00"}, {-0.001, 5, 2, " 0.00"},
               {0.5, 4, 2, "0.50"},     {123456, 5, 0, "*****"},  {99.995, 5, 2, "*****"}, {-1, 10, 2, "     -1.00"},
               {0, 3, 0, "  0"},        {999999, 6, 0, "999999"}, {-99999, 6, 0, "-99999"}};
  for (const Case& c : cases) EXPECT_EQ(xbase::number_text(c.v, c.w, c.d), c.text) << c.v;
}

TEST(Dates, JulianDayNumbers) {
  EXPECT_EQ(Date::from_ymd(1970, 1, 1).jdn, 2440588);
  EXPECT_EQ(Date::from_ymd(2000, 1, 1).jdn, 2451545);
  EXPECT_EQ(Date::from_ymd(2024, 6, 18).jdn, 2460480);
  // A day that does not exist gives an empty date, which dtos writes as eight spaces.
  EXPECT_TRUE(Date::from_ymd(2023, 2, 29).empty());
  EXPECT_EQ(Date::from_ymd(2000, 2, 29).dtos(), "20000229");
  EXPECT_EQ(Date{}.dtos(), "        ");
}

}  // namespace
