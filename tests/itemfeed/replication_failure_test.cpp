// itemfeed end to end: refused locks, missing tables, settings and store
// numbers, and the central's own live directory.
#include <gtest/gtest.h>

#include <algorithm>

#include "replication_scene.h"

namespace {

using namespace scene;

// Matches by prefix, so the detail after an error line's colon is not compared. A prefix ending in
// "... " tells a table from a longer name: "se_und... " does not match a line for se_undv.
bool has_line(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

// Row 2 of the live table is held during the first run. The failed table must keep its started
// marker and get no .sync file, which is what lets the second run take it up again and bring both
// directories level with the received table.
TEST(ReplicationFailure, LockedDestinationRecordIsReportedAndCompletedNextRun) {
  Store s;
  const auto r = run_holding_row(s, s.live + "/se_und.dbf", 2);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = lines_of(r.out);
  EXPECT_TRUE(has_line(lines, "erro sincronizando se_und em \\vovozi\\: ")) << r.out;
  EXPECT_FALSE(has_line(lines, "Atualizando \\vadod_ared\\se_und... "));  // one trap over both
  EXPECT_TRUE(has_line(lines, "Atualizando \\vadod_ared\\se_undv"));  // the other tables done
  EXPECT_FALSE(fs::exists(s.rec + "/se_und.sync"));
  EXPECT_TRUE(fs::exists(s.rec + "/se_undv.sync"));
  // The offsets put the month first, then the day and a two-digit year: a date text of 2024-03-15
  // becomes 03/15/24. The time is compared as fixed text, so the run's clock has to stand at
  // 10:00:00.
  EXPECT_EQ(testsupport::read_file(s.work + "/sincronizando_se_und.sync"),
            "Sync iniciado em " + today().substr(5, 2) + "/" + today().substr(8, 2) + "/" + today().substr(2, 2) +
                " 'as 10:00:00");
  // The closing rule of 38 underscores is still the last line, so the error did not cut the run
  // short.
  EXPECT_EQ(lines.back(), std::string(38, '_'));

  const auto again = s.run();
  ASSERT_EQ(again.exit_code, 0) << again.err;
  const auto next = lines_of(again.out);
  // Row 1 was committed before the held row stopped the copy: not written again.
  const auto expected = units_only_lines(" 6regs 0add 5upd 0s", " 6regs 0add 6upd 0s");
  // Only as many leading lines as expected are compared; whatever the run prints after them is
  // left open.
  EXPECT_EQ(head(next, expected.size()), expected) << again.out;
  for (const std::string& dir : {s.live, s.sped}) {
    EXPECT_EQ(rows_of(dir + "/se_und.dbf"), rows_of(s.rec + "/se_und.dbf")) << dir;
  }
  EXPECT_TRUE(fs::exists(s.rec + "/se_und.sync"));
  EXPECT_FALSE(fs::exists(s.work + "/sincronizando_se_und.sync"));
  expect_sound_indexes({s.live, s.sped});
}

// A product row held by another program is neither read for its stock nor
// written: the merge stops there, the rows before it stay merged, and the
// next run merges the rest.
TEST(ReplicationFailure, HeldProductRowKeepsItsValuesUntilTheNextRun) {
  Store s;
  const auto r = run_holding_row(s, s.live + "/se_prod.dbf", 2);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has_line(lines_of(r.out), "erro sincronizando se_prod em \\vovozi\\: ")) << r.out;
  EXPECT_EQ(record_of(s.live + "/se_prod.dbf", 1).at("PNOME").text().substr(0, 5), "ARROZ");
  EXPECT_EQ(record_of(s.live + "/se_prod.dbf", 2).at("PNOME").text().substr(0, 5), "LOCAL");
  // Nobody holds this row in the second directory, yet it stays unmerged too: the stop in the live
  // directory ends the table for both.
  EXPECT_EQ(record_of(s.sped + "/se_prod.dbf", 2).at("PNOME").text().substr(0, 5), "LOCAL");

  ASSERT_EQ(s.run().exit_code, 0);
  for (const std::string& dir : {s.live, s.sped}) {
    const auto feijao = record_of(dir + "/se_prod.dbf", 2);
    EXPECT_EQ(feijao.at("PNOME").text().substr(0, 6), "FEIJAO") << dir;
    EXPECT_EQ(feijao.at("PEATUAL").num(), 5) << dir;
  }
  expect_sound_indexes({s.live, s.sped});
}

// A received table or a digest table that another process holds open cannot
// be opened exclusively: that table stops with its error line.
TEST(ReplicationFailure, TablesHeldByAnotherProcessStopTheirTable) {
  // Each file gets a fresh store, so the marker and output checks of one case cannot be met by
  // what the other left behind.
  for (const std::string held : {"se_und.dbf", "_vovozi__se_und.hash"}) {
    Store s;
    if (held.ends_with(".hash")) {
      // The digest table has to exist before it can be held, so an empty one is made here; the
      // received table is already in the store.
      xbase::engine().create_table(s.rec + "/" + held, {{"REGMD5", 'C', 32, 0}});
    }
    auto& engine = xbase::engine();
    // Not opened exclusively, yet an open handle of any kind is enough to refuse the run's
    // exclusive open. It has to stay open until the run has returned.
    engine.open(s.rec + "/" + held, "holder", false);
    const auto r = s.run();
    // Closed ahead of the assertions, since a failing ASSERT leaves the test at once and would
    // keep the alias open in the shared engine.
    engine.close("holder");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = lines_of(r.out);
    EXPECT_TRUE(has_line(lines, "erro sincronizando se_und em \\vovozi\\: ")) << held << r.out;
    EXPECT_FALSE(has_line(lines, "Atualizando \\vadod_ared\\se_und... ")) << held;
    EXPECT_TRUE(has_line(lines, "Atualizando \\vadod_ared\\se_undv")) << held;
    EXPECT_FALSE(fs::exists(s.rec + "/se_und.sync")) << held;
  }
}

// A damaged received table or destination stops that table alone, with a
// line naming the file, and leaves every file of it as it was.
TEST(ReplicationFailure, DamagedTablesAreReportedAndLeftAsTheyWere) {
  struct Case {
    std::string table;    // received table
    std::string damaged;  // file made unreadable, below the store
    std::string bytes;    // its new content
    std::string named;    // what the error line names
  };
  // One received table, two destination tables and one index file, each damaged differently. The
  // repeated bytes are built with a count because a plain literal of zero bytes would end at the
  // first one.
  const std::vector<Case> cases = {
      {"se_und", "work/ftp/rec/se_und.dbf", "\x99garbage", "se_und.dbf"},
      {"se_undv", "drive/vovozi/se_undv.dbf", "short", "se_undv.dbf"},
      {"se_rm", "drive/vovozi/se_rm.cdx", std::string(600, '\xFF'), "se_rm.cdx"},
      {"se_prod", "drive/vovozi/se_prod.dbf", std::string(40, '\0'), "se_prod.dbf"},
  };
  for (const Case& c : cases) {
    Store s;
    const std::string damaged = s.root / c.damaged;
    testsupport::write_file(damaged, c.bytes);
    const std::string sped_copy = s.sped + "/" + c.table + ".dbf";
    // Read before the run: damage found in the received table or the live directory must also keep
    // the second directory's copy from being written.
    const std::string sped_before = testsupport::read_file(sped_copy);
    const auto r = s.run();
    ASSERT_EQ(r.exit_code, 0) << c.damaged << r.err;
    const auto lines = lines_of(r.out);
    // The line itself is needed here, not just its presence, because its text must also name the
    // damaged file.
    const auto error = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.starts_with("erro sincronizando " + c.table + " em \\vovozi\\: ");
    });
    ASSERT_NE(error, lines.end()) << c.damaged << r.out;
    EXPECT_NE(error->find(c.named), std::string::npos) << *error;
    EXPECT_EQ(testsupport::read_file(damaged), c.bytes) << c.damaged;
    EXPECT_EQ(testsupport::read_file(sped_copy), sped_before) << c.damaged;
    EXPECT_FALSE(fs::exists(s.rec + "/" + c.table + ".sync")) << c.damaged;
    EXPECT_TRUE(has_line(lines, "Atualizando \\vadod_ared\\cadcdbar")) << c.damaged;
    EXPECT_EQ(lines.back(), std::string(38, '_'));
  }
}

TEST(ReplicationFailure, AReceivedNameThatTwoFilesMatchStopsThatTableAlone) {
#ifdef _WIN32
  // The skip returns from the test, so on Windows nothing below it runs.
  GTEST_SKIP() << "a Windows folder cannot hold two names that differ only in letter case";
#endif
  Store s;
  // Neither spelled as asked: no exact match decides between them.
  testsupport::copy_file(s.rec + "/se_und.dbf", s.rec + "/SE_UND.DBF");
  // The copy above needs the original name, so the rename comes second. The directory then holds
  // SE_UND.DBF and Se_Und.dbf, and no se_und.dbf.
  fs::rename(s.rec + "/se_und.dbf", s.rec + "/Se_Und.dbf");
  const auto r = s.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = lines_of(r.out);
  // The error names the receiving directory, not a destination as in the other failures, because
  // the name already fails to resolve there.
  EXPECT_TRUE(has_line(lines, "erro sincronizando se_und em ftp\\rec\\: ")) << r.out;
  EXPECT_TRUE(has_line(lines, "Atualizando \\vadod_ared\\cadcdbar")) << r.out;
  EXPECT_EQ(lines.back(), std::string(38, '_'));
}

// The live directory is pointed at the central's own. Nothing received may be written there, while
// the second directory is still updated and the purchase step still finds the tables it needs.
TEST(ReplicationFailure, CentralLiveDirectoryGetsNoTable) {
  Store s("LOJA=2\nSYNC_DIR_VOVOZI=\\CENTRAL\\loja\\");
  const std::string central = s.drive + "/CENTRAL/loja";
  testsupport::make_dirs(central);
  copy_sample("se_und", central, "se_und");
  // Taken before the empty purchase tables are added, so the later comparison covers only the
  // se_und files and leaves the purchase step free to change its own.
  const auto before = snapshot(central);
  // Purchase replication still runs there: give it empty tables.
  make_table(central + "/se_prod.dbf", prod_fields(false), {}, "seip_c", "pcod");
  make_table(central + "/se_movnf.dbf", movnf_fields(), {});
  for (const char* t : {"sf_fatf", "sccpped", "sccpfor"}) make_table(central + "/" + t + ".dbf", fields_of(t), {});
  const auto r = s.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = lines_of(r.out);
  EXPECT_FALSE(has_line(lines, "Atualizando \\CENTRAL\\"));
  EXPECT_FALSE(has_line(lines, "Atualizando \\vadod_ared\\se_prdlj"));
  EXPECT_TRUE(has_line(lines, "Atualizando 7 produtos em \\vadod_ared\\"));
  EXPECT_TRUE(has_line(lines, "Atualizando \\vadod_ared\\cadcdbar"));
  // Looking each file up with at() also fails the test if the run removed it, not only if its
  // state changed.
  for (const auto& [file, state] : before) EXPECT_EQ(snapshot(central).at(file), state) << file;
  // se_prdlj is written to neither directory, as the two checks above show, and still counts as
  // done.
  EXPECT_TRUE(fs::exists(s.rec + "/se_prdlj.sync"));
}

TEST(ReplicationFailure, MissingDestinationTableIsLoggedAndCountsAsDone) {
  Store s;
  fs::remove(s.sped + "/se_r.dbf");
  const auto r = s.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = lines_of(r.out);
  const auto at = std::find(lines.begin(), lines.end(), "Atualizando \\vovozi\\se_r... 100% ");
  ASSERT_NE(at, lines.end()) << r.out;
  // Guards the read two lines further on: with fewer than three lines left, at + 2 would point at
  // or past the end.
  ASSERT_GE(lines.end() - at, 3);
  EXPECT_EQ(*(at + 2), "nao encontrou tabela \\vadod_ared\\se_r");
  EXPECT_TRUE(fs::exists(s.rec + "/se_r.sync"));
  EXPECT_FALSE(fs::exists(s.rec + "/_vadod_ared__se_r.hash"));
  EXPECT_FALSE(fs::exists(s.work + "/sincronizando_se_r.sync"));
}

TEST(ReplicationFailure, MissingReceivedTableIsReportedEveryRun) {
  Store s;
  fs::remove(s.rec + "/se_r.dbf");
  // The second pass shows that the failure leaves no marker that would make the next run skip the
  // table.
  for (int run = 0; run < 2; ++run) {
    const auto r = s.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has_line(lines_of(r.out), "erro sincronizando se_r em \\vovozi\\: ")) << r.out;
    EXPECT_FALSE(fs::exists(s.rec + "/se_r.sync"));
  }
}

// A failing table leaves the exit code at 0, but a missing store number ends with 1, a message on
// the error stream and empty normal output. The live directory stays the same, and no marker or
// digest file appears.
TEST(ReplicationFailure, AbsentStoreNumberEndsTheRunBeforeAnyTable) {
  Store s("");
  const auto live = snapshot(s.live);
  const auto r = s.run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("LOJA"), std::string::npos) << r.err;
  EXPECT_TRUE(lines_of(r.out).empty()) << r.out;
  EXPECT_EQ(snapshot(s.live), live);
  for (const auto& e : fs::directory_iterator(s.rec)) {
    EXPECT_NE(e.path().extension(), ".sync") << e.path();
    EXPECT_NE(e.path().extension(), ".hash") << e.path();
  }
  for (const auto& e : fs::directory_iterator(s.work)) {
    EXPECT_FALSE(e.path().filename().string().starts_with("sincronizando_")) << e.path();
  }
}

// Store 1's own rows (product 10 has movements) are copied as received too.
TEST(ReplicationFailure, StoresZeroAndOneRecomputeNoRow) {
  for (const char* settings : {"LOJA=0", "LOJA=1"}) {
    Store s(settings);
    const auto r = s.run();
    ASSERT_EQ(r.exit_code, 0) << settings << r.err;
    // Whole rows are compared, so a single recomputed field in any of them would show.
    EXPECT_EQ(rows_of(s.live + "/se_prdlj.dbf"), rows_of(s.rec + "/se_prdlj.dbf")) << settings;
  }
}

TEST(ReplicationFailure, StoreRowsFollowATextKeyedMovementTag) {
  Store s;
  auto& engine = xbase::engine();
  xbase::WorkArea& area = engine.open(s.live + "/se_movnf.dbf", "tag", true);
  // The key is text: product 10 on 5 January 2024 gives "    10" followed by "20240105". Padding
  // the code to six places keeps products in numeric order, and the year-first date sorts each
  // product's rows by day.
  area.create_tag("seim_c", "Str(pcod,6)+DTOS(mdata)");
  // Closed before the run, which could otherwise be refused the table while it is held exclusively
  // here.
  engine.close("tag");
  ASSERT_EQ(s.run().exit_code, 0);
  const auto p10 = record_of(s.live + "/se_prdlj.dbf", 2);
  EXPECT_EQ(p10.at("PDATACAD").date(), ymd(2024, 1, 5));  // the tag's first row starts the dates
  EXPECT_EQ(p10.at("PDATACOMP").date(), ymd(2024, 4, 10));
  EXPECT_EQ(p10.at("SE").num(), 9);
}

}  // namespace
