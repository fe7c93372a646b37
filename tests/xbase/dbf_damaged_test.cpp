// Damaged tables and memo files give a clear error naming the file and the
// fault; nothing is written to them.
#include <gtest/gtest.h>

#include <functional>

#include "support/temp_dir.h"
#include "xbase/engine.h"

namespace {

using xbase::Value;

// Each entry pairs an edit of the raw file bytes with the error text it must provoke, and one
// parameterised test runs them all. The test has make_good build a sound table, reads the .dbf and
// .fpt into strings, lets the entry alter them, writes both back and opens the table shared. The
// error must come from the open itself or, for entries marked on_read, from fetching the memo of
// record 1. Afterwards the files must still equal the altered strings.
struct Damage {
  const char* name;
  std::function<void(std::string& dbf, std::string& fpt)> apply;
  const char* message;   // part of the error text
  bool on_read = false;  // found when the memo is read, not at open
};

// Low byte first, as the header stores it: 5000 (0x1388) becomes 0x88, 0x13.
void put16(std::string& s, std::size_t at, unsigned v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

// A good table: N(4), C(5), M(10); two records with memos.
void make_good(const std::string& path) {
  xbase::Engine& eng = xbase::engine();
  eng.create_table(path, {{"N", 'N', 4, 0}, {"C", 'C', 5, 0}, {"M", 'M', 10, 0}});
  xbase::WorkArea& a = eng.open(path, "G", true);
  for (int i = 1; i <= 2; ++i) {
    a.append_blank();
    a.put("N", Value(i));
    a.put("M", Value(std::string(100, 'm')));
  }
  eng.close("G");
}

// 32 bytes of file header, 32 for each of the three field descriptors, then the two terminator
// bytes.
constexpr std::size_t kHeaderLength = 32 + 3 * 32 + 2;  // 130
// One byte of deleted flag plus the fields: 1 + 4 + 5 + 10.
constexpr std::size_t kRecordLength = 20;

const Damage kDamages[] = {
    {"shorter_than_header", [](std::string& d, std::string&) { d.resize(20); }, "shorter than its header"},
    {"header_past_end", [](std::string& d, std::string&) { put16(d, 8, 5000); }, "shorter than its header"},
    {"record_length", [](std::string& d, std::string&) { put16(d, 10, 21); }, "record length"},
    {"no_terminator",
     [](std::string& d, std::string&) {
       // Bytes 128 and 129 follow the last descriptor; both are overwritten so that neither can
       // end the field list.
       d[32 + 3 * 32] = 'X';
       d[32 + 3 * 32 + 1] = 'Y';
     },
     "without terminator"},
    {"unknown_type", [](std::string& d, std::string&) { d[32 + 32 + 11] = 'Z'; }, "unknown field type"},
    {"unknown_version", [](std::string& d, std::string&) { d[0] = static_cast<char>(0x8B); }, "version byte"},
    {"memo_pointer_beyond_file",
     [](std::string& d, std::string&) { d.replace(kHeaderLength + 10, 10, "     99999"); },
     "outside the memo file", true},
    {"memo_length_past_end",
     [](std::string&, std::string& f) {
       // The length is stored high byte first, so the 100 bytes of the first memo turn into
       // 0x7F000064.
       f[16 * 64 + 4] = 0x7F;  // length of the first memo: huge
     },
     "runs past the end", true},
    {"memo_pointer_not_a_number",
     [](std::string& d, std::string&) { d.replace(kHeaderLength + 10, 10, "   12x4   "); },
     "not a number", true},
};

class DamagedTable : public ::testing::TestWithParam<Damage> {
 protected:
  // A failed ASSERT leaves the test body early, and this still closes the area for the next case.
  void TearDown() override { xbase::engine().close_all(); }
};

TEST_P(DamagedTable, IsReportedAndLeftUntouched) {
  const Damage& dmg = GetParam();
  testsupport::TempDir tmp;
  const std::string path = tmp / "bad.dbf";
  make_good(path);
  std::string dbf = testsupport::read_file(path);
  std::string fpt = testsupport::read_file(tmp / "bad.fpt");
  // 130 + 2 * 20 + 1 = 171, the last byte being the end mark of the exclusive close. The fixed
  // offsets in kDamages hold only for this layout.
  ASSERT_EQ(dbf.size(), kHeaderLength + 2 * kRecordLength + 1);
  dmg.apply(dbf, fpt);
  testsupport::write_file(path, dbf);
  testsupport::write_file(tmp / "bad.fpt", fpt);
  try {
    xbase::WorkArea& a = xbase::engine().open(path, "B", false);
    // Damage not marked on_read must already have thrown in open, so getting here is a failure.
    ASSERT_TRUE(dmg.on_read) << "opened a damaged table";
    // The memo entries alter record 1, whose pointer starts 10 bytes into the record (1 + 4 + 5).
    a.go_to(1);
    (void)a.get("M");
    FAIL() << "read a damaged memo";
  } catch (const xbase::Error& e) {
    EXPECT_EQ(e.kind(), xbase::ErrorKind::Damaged) << e.what();
    EXPECT_NE(std::string(e.what()).find("bad."), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(dmg.message), std::string::npos) << e.what();
  }
  // Closing first brings anything the close itself might write into the comparison.
  xbase::engine().close_all();
  EXPECT_EQ(testsupport::read_file(path), dbf);
  EXPECT_EQ(testsupport::read_file(tmp / "bad.fpt"), fpt);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedTable, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

}  // namespace
