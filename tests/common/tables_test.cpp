// ABRA, APPENDBLANK, REGLOCK, SCATTER and GATHER on the current work area.
#include <gtest/gtest.h>

#include "common/common.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"

namespace {

using xbase::Value;

// Each test starts with an empty four-field table in its own directory. The engine is shared by
// the whole process, so TearDown closes the areas and restores the exclusive default; otherwise
// aliases and settings would carry over into the next test. Closing there also comes before tmp is
// destroyed.
class TablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    eng.set_exclusive_default(false);
    eng.create_table(dir + "Prod.dbf", {{"pcod", 'N', 6, 0}, {"pnome", 'C', 10, 0}, {"pdata", 'D', 8, 0},
                                         {"pobs", 'M', 10, 0}});
  }
  void TearDown() override {
    eng.close_all();
    eng.set_exclusive_default(true);
  }
  xbase::Engine& eng = xbase::engine();
  testsupport::TempDir tmp;
  std::string dir = tmp.path() + "/";
};

TEST_F(TablesTest, AbraOpensSharedUnlessModeSaysExclusive) {
  for (const char* mode : {"0", "0NOIDX", "exclusive"}) {
    ASSERT_TRUE(ABRA(mode, dir, "PROD", "p"));
    EXPECT_FALSE(eng.current()->exclusive()) << mode;
    EXPECT_EQ(eng.current()->alias(), "p");
    // The alias must be free again before the next round, as opening under a used alias throws.
    eng.close("p");
  }
  ASSERT_TRUE(ABRA("0EXCLUSIVE", dir, "prod", "p"));
  EXPECT_TRUE(eng.current()->exclusive());
  // Aliases match without regard to case, so "P" collides with "p".
  EXPECT_THROW(ABRA("0", dir, "prod", "P"), xbase::Error);  // alias in use
}

TEST_F(TablesTest, LowerCaseExclusiveFollowsTheDefaultSetting) {
  eng.set_exclusive_default(true);
  ASSERT_TRUE(ABRA("exclusive", dir, "prod", "p"));
  EXPECT_TRUE(eng.current()->exclusive());
}

TEST_F(TablesTest, MissingTableIsAnError) {
  EXPECT_THROW(ABRA("0", dir, "nosuch", "n"), xbase::Error);
  EXPECT_THROW(ABRA("0", dir, "nosuch", "n", "tag", "pcod"), xbase::Error);
}

TEST_F(TablesTest, OpenStandsAtTheFirstRecordInRecordOrder) {
  ABRA("0", dir, "prod", "p");
  // The codes are descending so that record order and key order differ: record 1 holds 30, while
  // an open in key order would start at 10.
  for (int code : {30, 10}) {
    APPENDBLANK();
    eng.current()->put("PCOD", Value(code));
  }
  eng.close_all();
  ABRA("0", dir, "prod", "p");
  EXPECT_EQ(eng.current()->recno(), 1u);
  EXPECT_EQ(SCATTER().at("PCOD").num(), 30);
}

// At end of file SCATTER still returns all four fields, with blanks to the full width for text, 0
// for the number, and an empty date and memo.
TEST_F(TablesTest, EmptyTableScattersTheBlankRecord) {
  ABRA("0", dir, "prod", "p");
  EXPECT_TRUE(eng.current()->eof());
  const common::RecordMap m = SCATTER();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m.entries()[0].first, "PCOD");
  EXPECT_EQ(m.at("PNOME").text(), std::string(10, ' '));
  EXPECT_EQ(m.at("PCOD").num(), 0);
  EXPECT_TRUE(m.at("PDATA").date().empty());
  EXPECT_EQ(m.at("POBS").text(), "");
}

// Map keys must be in upper case to reach a field. Character values come back padded to the
// field's width, so "abc" returns with seven blanks, while the memo text keeps its own length.
TEST_F(TablesTest, AppendGatherScatterRoundTrip) {
  ABRA("0", dir, "prod", "p");
  ASSERT_TRUE(APPENDBLANK());
  common::RecordMap m;
  m.set("PCOD", Value(42));
  m.set("PNOME", Value("abc"));
  m.set("POBS", Value("nota"));
  m.set("RECNO", Value(7));   // names no field: ignored
  m.set("pdata", Value(1));   // lower case matches no field
  GATHER(m);
  const common::RecordMap back = SCATTER();
  EXPECT_EQ(back.at("PCOD").num(), 42);
  EXPECT_EQ(back.at("PNOME").text(), "abc       ");
  EXPECT_EQ(back.at("POBS").text(), "nota");
  EXPECT_TRUE(back.at("PDATA").date().empty());
}

TEST_F(TablesTest, GatherOfAnotherTablesMapWritesTheSharedFieldsOnly) {
  eng.create_table(dir + "other.dbf", {{"pnome", 'C', 4, 0}, {"extra", 'C', 5, 0}});
  ABRA("0", dir, "other", "o");
  APPENDBLANK();
  eng.current()->put("PNOME", Value("from"));
  eng.current()->put("EXTRA", Value("x"));
  const common::RecordMap other = SCATTER();
  ABRA("0", dir, "prod", "p");
  APPENDBLANK();
  eng.current()->put("PCOD", Value(8));
  // PNOME is the only name in both tables. It is padded from 4 to 10 characters, PCOD keeps its 8
  // because the map has no such key, and EXTRA is skipped.
  GATHER(other);
  const common::RecordMap back = SCATTER();
  EXPECT_EQ(back.at("PNOME").text(), "from      ");
  EXPECT_EQ(back.at("PCOD").num(), 8);
  EXPECT_FALSE(back.contains("EXTRA"));
}

TEST_F(TablesTest, FailingGatherLeavesTheRecordUnchanged) {
  ABRA("0", dir, "prod", "p");
  ASSERT_TRUE(APPENDBLANK());
  common::RecordMap m;
  m.set("PCOD", Value(5));
  // GATHER is all or nothing: the valid 5 for PCOD must not remain once PNOME is refused.
  m.set("PNOME", Value(3));  // wrong type, after a good value
  EXPECT_THROW(GATHER(m), xbase::Error);
  EXPECT_EQ(SCATTER().at("PCOD").num(), 0);
  m.set("PNOME", Value("x"));
  // Seven digits do not fit the six-wide PCOD. PNOME now has a good value but must still stay
  // blank.
  m.set("PCOD", Value(1234567));  // too wide
  EXPECT_THROW(GATHER(m), xbase::Error);
  EXPECT_EQ(SCATTER().at("PNOME").text(), std::string(10, ' '));
}

// Two areas hold the same table, and locks count between them even within one process. An area
// holds one record lock at a time, so "a" locking record 1 is what frees record 2 for "b". Locking
// a record the area already holds succeeds again.
TEST_F(TablesTest, ReglockMovesTheLockAndWritesNeedIt) {
  ABRA("0", dir, "prod", "a");
  ASSERT_TRUE(APPENDBLANK());
  ASSERT_TRUE(APPENDBLANK());
  eng.current()->go_to(2);  // the appended record reaches the file, still locked
  ABRA("0", dir, "prod", "b");
  xbase::WorkArea& b = *eng.current();
  b.go_to(2);
  EXPECT_FALSE(REGLOCK());  // "a" holds record 2 from its append
  common::RecordMap m;
  m.set("PCOD", Value(1));
  EXPECT_THROW(GATHER(m), xbase::Error);
  eng.select("a");
  eng.current()->go_to(1);
  EXPECT_TRUE(REGLOCK());  // releases record 2
  eng.select(b);
  EXPECT_TRUE(REGLOCK());
  EXPECT_TRUE(REGLOCK());
  GATHER(m);
  b.commit();
}

TEST_F(TablesTest, ReglockReadsTheRecordAsStored) {
  ABRA("0", dir, "prod", "a");
  ASSERT_TRUE(APPENDBLANK());
  // The commit gives up the lock taken by the append; without it the other area's REGLOCK on this
  // record would fail.
  eng.current()->commit();
  xbase::WorkArea& a = *eng.current();
  a.go_to(1);
  EXPECT_EQ(a.get("PCOD").num(), 0);  // read before the other area's write
  ABRA("0", dir, "prod", "b");
  ASSERT_TRUE(REGLOCK());
  eng.current()->put("PCOD", Value(7));
  eng.current()->commit();
  eng.select(a);
  // Taking the lock must also reread the record. Area "a" has already read 0, and a change based
  // on that would overwrite the 7 stored by "b".
  ASSERT_TRUE(REGLOCK());
  EXPECT_EQ(a.get("PCOD").num(), 7);
}

TEST_F(TablesTest, ExclusiveAppendAndReglockNeedNoLocks) {
  ABRA("EXCLUSIVE", dir, "prod", "p");
  ASSERT_TRUE(APPENDBLANK());
  EXPECT_TRUE(REGLOCK());
  EXPECT_EQ(eng.current()->rec_count(), 1u);
}

// A refused open is not reported when no tag is asked for: ABRA returns true and leaves an area
// without a table, so a caller has to ask has_table. Naming a tag, or passing true as the last
// argument, turns the refusal into an exception.
TEST_F(TablesTest, AbraWithTagRefusedOpenIsAnError) {
  ABRA("EXCLUSIVE", dir, "prod", "x");
  // Another holder of the table: a shared open is refused.
  EXPECT_TRUE(ABRA("0", dir, "prod", "p"));  // without a tag: an empty area
  EXPECT_FALSE(eng.current()->has_table());
  EXPECT_TRUE(eng.current()->eof());
  EXPECT_THROW(ABRA("0", dir, "prod", "q", "tag", "pcod"), xbase::Error);
  EXPECT_THROW(ABRA("0", dir, "prod", "r", {}, {}, true), xbase::Error);
}

TEST_F(TablesTest, AbraCreatesAMissingTagAndSelectsIt) {
  ABRA("0", dir, "prod", "p");
  for (int code : {30, 10, 20}) {
    APPENDBLANK();
    eng.current()->put("PCOD", Value(code));
  }
  eng.close_all();
  ABRA("0", dir, "prod", "p", "seip_c", "pcod");
  xbase::WorkArea& p = *eng.current();
  EXPECT_TRUE(p.has_tag("SEIP_C"));
  // The codes were stored as 30, 10, 20, so standing at 10 shows that the new tag orders the table
  // and that the open starts at its first key.
  EXPECT_EQ(p.get("PCOD").num(), 10);  // first in key order
  eng.close_all();
  // An existing tag is used as it is, whatever key text is given.
  ABRA("0", dir, "prod", "p", "seip_c", "pnome");
  EXPECT_EQ(eng.current()->tag_key_expression("seip_c"), "pcod");
  // Finding 20 shows that the tag still holds the numeric codes although "pnome" was given as the
  // key.
  EXPECT_TRUE(eng.current()->seek(Value(20)));
  eng.close_all();
  // A key text that is not even an expression is not looked at for an
  // existing tag, but is an error when the tag has to be made.
  EXPECT_TRUE(ABRA("0", dir, "prod", "p", "SEIP_C", "no such +"));
  eng.close_all();
  EXPECT_THROW(ABRA("0", dir, "prod", "p", "other", "no such +"), xbase::Error);
}

// Making NOME must leave SEIP_C in the index file, and a record added with neither tag selected
// must still enter both. Otherwise a later open by tag would miss it.
TEST_F(TablesTest, TagsAreAddedBesideTheOthersAndKeptUpByEveryOpenMode) {
  ABRA("0", dir, "prod", "p", "seip_c", "pcod");
  eng.close_all();
  ABRA("0", dir, "prod", "p", "nome", "pnome");
  EXPECT_EQ(eng.current()->tag_names(), (std::vector<std::string>{"SEIP_C", "NOME"}));
  eng.close_all();
  // "0NOIDX" opens the index file too: an append reaches both tags.
  ABRA("0NOIDX", dir, "prod", "p");
  APPENDBLANK();
  eng.current()->put("PCOD", Value(55));
  eng.current()->put("PNOME", Value("novo"));
  eng.close_all();
  ABRA("0", dir, "prod", "p", "seip_c", "pcod");
  EXPECT_TRUE(eng.current()->seek(Value(55)));
  ABRA("0", dir, "prod", "q", "nome", "pnome");
  // The four letters find a key built from the ten-wide PNOME, so the caller need not pad the
  // text.
  EXPECT_TRUE(eng.current()->seek(Value("novo")));
}

}  // namespace
