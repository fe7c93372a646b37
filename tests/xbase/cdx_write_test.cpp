// Index maintenance through the table engine: thousands of random appends,
// key changes, deletes and recalls on a table whose index holds plain,
// descending, unique and FOR tags, checked against a sorted model and the
// integrity check; tags added to new and existing index files.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <random>

#include "support/cdx_integrity.h"
#include "support/make_table.h"
#include "support/manifest.h"
#include "support/temp_dir.h"
#include "xbase/cdx_index.h"
#include "xbase/engine.h"

namespace {

// Drives the index through ordinary table calls and then looks at the result from outside. Changes
// go in through a work area, the table is closed, and the files are checked on disk or reopened
// and walked. The tests share the process-wide engine, so the teardown closes its tables even when
// an assertion has left a test early.
class CdxWrite : public ::testing::Test {
 protected:
  void TearDown() override { xbase::engine().close_all(); }
};

// Reads the root page offset from the first four bytes of the tag header at the given position. It
// sees only what is on disk and has no bounds check, so the header must lie inside the file.
std::uint32_t root_of(const std::string& cdx, std::uint32_t header) {
  std::string b = testsupport::read_file(cdx);
  return xbase::cdx::get32(reinterpret_cast<const std::uint8_t*>(b.data()) + header);
}

TEST_F(CdxWrite, RandomChangesKeepEveryTagSound) {
  testsupport::TempDir tmp;
  testsupport::copy_fixture_table("engine", "tags", tmp.path());
  const std::string dbf = tmp / "tags.dbf";
  const std::uint32_t nome_root = root_of(tmp / "tags.cdx", 1536);
  xbase::WorkArea& a = xbase::engine().open(dbf, "T", false);
  std::mt19937 rng(12345);
  // Pairs sort by value and then by record number, the order the tag must have, duplicates
  // included.
  std::set<std::pair<int, std::uint32_t>> by_pcod;  // the model of tag PCOD
  // Record r is at index r - 1. It remembers the value now in the model, which is needed to find
  // the pair to erase.
  std::vector<int> pcod_of;
  for (std::uint32_t r = 1; r <= a.rec_count(); ++r) {
    a.go_to(r);
    int p = static_cast<int>(a.get("PCOD").num());
    pcod_of.push_back(p);
    by_pcod.emplace(p, r);
  }
  auto random_name = [&] {
    static const char* words[] = {"Arroz", "feijao", "ACUCAR", "Cafe", "zz", "Oleo", "Sal", "", "Macarrao", "Leite"};
    return std::string(words[rng() % 10]) + " " + std::to_string(rng() % 50000);
  };
  auto set_pcod = [&](std::uint32_t r, int p) {
    int old = pcod_of[r - 1];
    // Moving record 7 from 120 to 45 erases {120, 7} and inserts {45, 7}. Without the erase the
    // model would hold the record twice.
    by_pcod.erase({old, r});
    pcod_of[r - 1] = p;
    by_pcod.emplace(p, r);
    a.put("PCOD", xbase::Value(p));
  };
  for (int step = 0; step < 3000; ++step) {
    // Of the ten values, 0 to 3 append, 4 to 6 change fields, 7 and 8 delete, and 9 recalls.
    unsigned op = rng() % 10;
    if (op < 4) {
      ASSERT_TRUE(a.append_blank());
      // A blank numeric field reads as 0, so the new record enters the model with that value;
      // set_pcod then has an old pair to replace.
      pcod_of.push_back(0);
      by_pcod.emplace(0, a.recno());
      set_pcod(a.recno(), static_cast<int>(rng() % 3000));
      a.put("NOME", xbase::Value(random_name()));
      a.put("FLOJA", xbase::Value(static_cast<int>(rng() % 4)));
      // Gives -1000.00 to 999.99, so that negative keys are made as well.
      a.put("VALOR", xbase::Value(static_cast<double>(static_cast<int>(rng() % 200000) - 100000) / 100));
      a.put("ATIVO", xbase::Value(rng() % 2 == 0));
      a.put("CATEG", xbase::Value(std::string(1, static_cast<char>('A' + rng() % 26)) + "X"));
      if (rng() % 3) a.put("DATA", xbase::Value(xbase::Date::from_ymd(2000 + static_cast<int>(rng() % 30), 1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28))));
    } else {
      std::uint32_t r = 1 + static_cast<std::uint32_t>(rng() % a.rec_count());
      a.go_to(r);
      // The table is open shared, so an existing record must be locked before it is changed.
      ASSERT_TRUE(a.lock_record());
      if (op < 7) {
        set_pcod(r, static_cast<int>(rng() % 3000));
        a.put("NOME", xbase::Value(random_name()));
        if (rng() % 2) a.put("CATEG", xbase::Value(std::string(1, static_cast<char>('A' + rng() % 26)) + "X"));
        if (rng() % 2) a.put("ATIVO", xbase::Value(rng() % 2 == 0));
        if (rng() % 2) a.put("DATA", xbase::Value(xbase::Date{}));
      } else if (op < 9) {
        // The model is left alone here and on recall: a deleted record keeps its key in this tag,
        // and the final walk expects to meet it.
        a.delete_record();
      } else {
        a.recall();
      }
    }
    if (step % 50 == 0) a.commit();
    // Seeks fall between commits on purpose. At step 97 the last commit call was at step 50, and
    // keys changed since then must already be found.
    if (step % 97 == 0) {
      a.set_order("PCOD");
      int p = static_cast<int>(rng() % 3000);
      // Record numbers start at 1, so {p, 0} sorts before every pair of p. The result is the
      // lowest record holding p, or a pair of a larger value if none does.
      auto it = by_pcod.lower_bound({p, 0});
      bool found = a.seek(xbase::Value(p));
      ASSERT_EQ(found, it != by_pcod.end() && it->first == p) << "step " << step;
      if (found) {
        ASSERT_EQ(a.recno(), it->second) << "step " << step;
      }
      a.set_order("");
    }
  }
  a.commit();
  // Closing first means the integrity check and the walk below work from the files, not from pages
  // this work area held in memory.
  xbase::engine().close("T");
  ASSERT_EQ(testsupport::check_cdx_integrity(dbf), "");
  xbase::WorkArea& b = xbase::engine().open(dbf, "T", false);
  // Walking the numeric tag gives the model's order.
  b.set_order("PCOD");
  b.go_top();
  for (const auto& [p, r] : by_pcod) {
    ASSERT_FALSE(b.eof());
    ASSERT_EQ(b.recno(), r) << "pcod " << p;
    b.skip(1);
  }
  EXPECT_TRUE(b.eof());
  xbase::engine().close("T");
  EXPECT_EQ(root_of(tmp / "tags.cdx", 1536), nome_root) << "the root page keeps its offset";
}

TEST_F(CdxWrite, TagsAddedToNewAndExistingIndexFiles) {
  testsupport::TempDir tmp;
  testsupport::copy_fixture_table("system", "se_prod", tmp.path(), false);
  const std::string dbf = tmp / "se_prod.dbf";
  {
    xbase::WorkArea& a = xbase::engine().open(dbf, "P", true);
    a.create_tag("seip_c", "pcod");
    a.create_tag("pnome", "UPPER(pnome)");
    EXPECT_EQ(a.tag_names(), (std::vector<std::string>{"SEIP_C", "PNOME"}));
    a.set_order("seip_c");
    EXPECT_TRUE(a.seek(xbase::Value(999999)));
    EXPECT_EQ(a.recno(), 120u);
    for (int i = 0; i < 500; ++i) {
      ASSERT_TRUE(a.append_blank());
      // 7919 and 5000 have no common factor, so the 500 codes are all different and arrive far out
      // of order.
      a.put("PCOD", xbase::Value(1000 + (i * 7919) % 5000));
      a.put("PNOME", xbase::Value("item " + std::to_string(i)));
    }
    a.commit();
    a.create_tag("seip_c", "Str(pcod,6)");  // replaces the tag of that name
    EXPECT_EQ(a.tag_key_expression("seip_c"), "Str(pcod,6)");
    xbase::engine().close("P");
  }
  EXPECT_EQ(testsupport::check_cdx_integrity(dbf), "");
  {
    xbase::WorkArea& a = xbase::engine().open(dbf, "P", false);
    // The replaced tag now comes last, because it was removed and added again rather than changed
    // in place.
    EXPECT_EQ(a.tag_names(), (std::vector<std::string>{"PNOME", "SEIP_C"}));
    a.set_order("SEIP_C");
    // For i = 3 the code is 1000 + 23757 % 5000 = 4757, which the tag holds as "  4757". The table
    // had 120 records before the appends, so this is record 124.
    EXPECT_TRUE(a.seek(xbase::Value(1000 + (3 * 7919) % 5000)));  // a number against a text key
    EXPECT_EQ(a.recno(), 124u);
    xbase::engine().close("P");
  }
  std::string dbf_bytes = testsupport::read_file(dbf);
  EXPECT_EQ(dbf_bytes[28] & 1, 1) << "structural index flag";
}

}  // namespace

namespace {

// A tag whose key cannot be made changes no file: no index file appears,
// an existing one keeps its bytes, and the table header gains no flag.
TEST_F(CdxWrite, FailedTagCreationChangesNoFile) {
  for (const bool with_index : {false, true}) {
    SCOPED_TRACE(with_index ? "existing index" : "no index");
    testsupport::TempDir tmp;
    const std::string dbf = tmp / "t.dbf", cdx = tmp / "t.cdx";
    testsupport::make_table(dbf, {{"CODE", 'C', 6, 0}}, {{{{"CODE", xbase::Value("A1")}}}, {{{"CODE", xbase::Value("B2")}}}},
                            with_index ? "CODE" : "", with_index ? "CODE" : "");
    const std::string dbf_before = testsupport::read_file(dbf);
    const std::string cdx_before = with_index ? testsupport::read_file(cdx) : "";
    // The second pass opens the files the first one left, and the comparison is still with the
    // bytes from before both.
    for (const bool exclusive : {true, false}) {
      xbase::WorkArea& a = xbase::engine().open(dbf, "T", exclusive);
      // Two ways to fail: a field that does not exist, and an expression that adds a number to
      // text.
      EXPECT_THROW(a.create_tag("X", "NOSUCHFIELD"), xbase::Error);
      EXPECT_THROW(a.create_tag("X", "CODE + 1"), xbase::Error);
      EXPECT_FALSE(a.has_tag("X"));
      // Closed before the files are compared, so that anything written on closing counts too.
      xbase::engine().close("T");
      EXPECT_EQ(testsupport::read_file(dbf), dbf_before);
      if (with_index) {
        EXPECT_EQ(testsupport::read_file(cdx), cdx_before);
      } else {
        EXPECT_FALSE(std::filesystem::exists(cdx));
      }
    }
  }
}

}  // namespace
