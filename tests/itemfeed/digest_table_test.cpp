// The record-change test against a digest table: rows are added up to the
// tested position, a digest differs from a blank row, and the mode decides
// whether an unchanged record is written.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "itemfeed/digest_table.h"
#include "itemfeed/record_digest.h"
#include "support/process_state.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"

namespace {

TEST(DigestTable, RecordChangeTest) {
  testsupport::TempDir dir;
  auto& engine = xbase::engine();
  const std::string path = dir / "d.hash";
  engine.create_table(path, {{"REGMD5", 'C', 32, 0}});
  itemfeed::DigestTable digests(engine.open(path, "db_md5", true));
  struct Case {
    std::uint32_t position;
    std::string text;
    bool deleted;
    std::string mode;
    bool changed;
    bool write;
  };
  const std::vector<Case> cases = {
      {10, "a", false, "so_atualizacoes", true, true},    // rows 1 to 10 added, blank
      {10, "a", false, "so_atualizacoes", false, false},  // stored: unchanged
      {10, "a", false, "so_atualizacoes_x", false, false},
      {10, "a", true, "so_atualizacoes", true, true},     // the deleted flag alone
      {10, "a", false, "so_atualizacoes", true, true},    // recalled again
      {10, "a", false, "todo_o_cadastro", false, true},   // every record written
      {9, "a", false, "so_atualizacoes", true, true},     // row 9 was added blank
      {9, "b", false, "so_atualizacoes", true, true},
  };
  for (const Case& c : cases) {
    const itemfeed::RecordChange change =
        itemfeed::REGISTROFOIALTERADO(digests, c.position, c.text, c.mode, c.deleted);
    EXPECT_EQ(change.digest, itemfeed::record_digest(c.text, c.deleted));
    EXPECT_EQ(change.changed, c.changed) << c.position << c.text << c.mode;
    EXPECT_EQ(change.write, c.write) << c.position << c.text << c.mode;
    if (change.changed) digests.store(c.position, change.digest);
  }
  EXPECT_EQ(digests.rows(), 10u);
  digests.blank(9);
  EXPECT_EQ(digests.stored(9), std::string(32, ' '));
  digests.blank(11);  // beyond the table: nothing to blank
  EXPECT_EQ(digests.rows(), 10u);
  engine.close("db_md5");
}

TEST(DigestTable, StoredRowsAsFoundWhenTakenUp) {
  // Rows written before the table is taken up: only the exact lowercase
  // digest matches, and every row reads back as it is.
  testsupport::TempDir dir;
  auto& engine = xbase::engine();
  const std::string path = dir / "d.hash";
  engine.create_table(path, {{"REGMD5", 'C', 32, 0}});
  const std::string digest = itemfeed::record_digest("a", false);
  std::string capitals = digest;
  for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Row {
    std::string text;
    bool deleted;  // a deleted row counts as any other
    bool matches;
  };
  const std::vector<Row> rows = {
      {digest, false, true},
      {capitals, false, false},
      {digest.substr(0, 31) + "g", false, false},
      {"", false, false},
      {digest, true, true},
      {"abc", false, false},
  };
  {
    xbase::WorkArea& area = engine.open(path, "fill", true);
    for (const Row& row : rows) {
      area.append_blank();
      area.put("REGMD5", xbase::Value(row.text));
      if (row.deleted) area.delete_record();
    }
    engine.close("fill");
  }
  for (const bool hide_deleted : {false, true}) {
    testsupport::ScopedHideDeleted hidden(hide_deleted);
    itemfeed::DigestTable digests(engine.open(path, "db_md5", true));
    ASSERT_EQ(digests.rows(), rows.size());
    for (std::uint32_t n = 1; n <= rows.size(); ++n) {
      const Row& row = rows[n - 1];
      std::string stored = row.text;
      stored.resize(32, ' ');
      EXPECT_EQ(digests.stored(n), stored) << n;
      const itemfeed::RecordChange change = itemfeed::REGISTROFOIALTERADO(digests, n, "a", "so_atualizacoes", false);
      EXPECT_EQ(change.changed, !row.matches) << n;
    }
    engine.close("db_md5");
  }
}

}  // namespace
