// itemfeed end to end: table replication of a small store, run by the built
// program in a temporary directory with a fixed clock.
#include <gtest/gtest.h>

#include "itemfeed/change_stamp.h"
#include "itemfeed/sync_summary.h"
#include "itemfeed/tables.h"
#include "platform/fileinfo.h"
#include "replication_scene.h"

namespace {

using namespace scene;

// Runs the built itemfeed program on a freshly laid out Store in each test and then reads the
// results back from disk: console lines, destination tables, digest tables and change stamps. The
// tests after the first two make a first run as a baseline, disturb a received table, its file
// time, a digest table or the day, and run again. They pin down two levels of skipping: a table
// whose stamp still matches is not opened, and within an opened table a record whose digest was
// stored the same day is not written. A received file must therefore be moved in time after an
// edit, or the second run may pass it by.
const std::string UNDERSCORES(38, '_');

// The lines table replication logs on a run where every table changed.
std::vector<std::string> first_run_lines(const std::string& live = "\\vovozi\\",
                                         const std::string& sped = "\\vadod_ared\\") {
  std::vector<std::string> lines;
  // The 7 received products meet 6 store rows. Codes 100, 200, 300, 500 and 600 exist on both
  // sides (5upd), while 400 and 800 are new (2add). The live directory is logged before the SPED
  // one.
  for (const std::string& dir : {live, sped}) {
    lines.push_back("Atualizando 7 produtos em " + dir + "... 100% ");
    lines.push_back(" 7regs 2add 5upd 0s");
  }
  // Balances are replicated into the live directory alone, so there is one pair of lines. Six
  // received rows over four existing ones give 4upd and 2add, because this table is matched by
  // position and not by code.
  lines.push_back("Atualizando " + live + "se_prdlj... 100% ");
  lines.push_back(" 6regs 2add 4upd 0s");
  for (const std::string& t : OTHER_TABLES) {
    // The destinations start as copies of the same samples, so a first run updates all n rows and
    // adds none. The count is read from the sample so that a changed fixture needs no edit here.
    const std::size_t n = rows_of(SAMPLES + t + ".dbf").size();
    for (const std::string& dir : {live, sped}) {
      lines.push_back("Atualizando " + dir + dest_name(t) + "... 100% ");
      // The elapsed time is 0 because the program runs on a fixed clock.
      lines.push_back(itemfeed::summary_line({static_cast<long>(n), 0, static_cast<long>(n)}, 0));
    }
  }
  return lines;
}

double num(const common::RecordMap& m, const char* f) { return m.at(f).num(); }
Date date(const common::RecordMap& m, const char* f) { return m.at(f).date(); }
bool deleted(const common::RecordMap& m) { return m.at("_DELETED").logical(); }

// The day that Store::run passes to the program by default, as a Date. The text is "YYYY-MM-DD",
// so the parts start at offsets 0, 5 and 8.
Date run_date() {
  const std::string d = today();
  return ymd(std::stoi(d.substr(0, 4)), std::stoi(d.substr(5, 2)), std::stoi(d.substr(8, 2)));
}

// Compares row by row in record order, deleted flags included, since rows_of ends each row with
// "X" or "N". It holds only where no destination row has been changed locally.
void expect_mirrors(const Store& s, const std::string& dir) {
  for (const std::string& t : OTHER_TABLES) {
    EXPECT_EQ(rows_of(dir + "/" + dest_name(t) + ".dbf"), rows_of(s.rec + "/" + t + ".dbf")) << dir << " " << t;
  }
}

TEST(ReplicationRun, FirstRunOfTheDay) {
  Store s;
  // Read before the run, so that the SPED copy can be shown byte for byte unchanged afterwards.
  const auto sped_balances = testsupport::read_file(s.sped + "/se_prdlj.dbf");
  const auto r = s.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const auto lines = lines_of(r.out);
  const auto expected = first_run_lines();
  // The program logs more after table replication, so only the leading lines are compared. head()
  // stops at the end of short output, which then fails as a mismatch and not as an out-of-range
  // read.
  EXPECT_EQ(head(lines, expected.size()), expected) << r.out;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), UNDERSCORES);

  // Positional copies, in both directories.
  expect_mirrors(s, s.live);
  expect_mirrors(s, s.sped);

  // Stamps record the table files; digest tables hold each record's digest.
  for (std::string_view t : {"se_prod", "se_prdlj", "se_und", "sccpfor", "cadcdbar"}) {
    const std::string path = s.rec + "/" + std::string(t);
    EXPECT_EQ(testsupport::read_file(path + ".sync"), itemfeed::stamp_text(*platform::file_info(path + ".dbf")));
  }
  // A digest table is named after the destination directory and the destination table, which is
  // why the digests of sccpfor are found under dp_forn.
  for (const auto& [table, digests] : std::vector<std::pair<std::string, std::string>>{
           {"se_und", "_vovozi__se_und.hash"}, {"se_und", "_vadod_ared__se_und.hash"},
           {"sccpfor", "_vovozi__dp_forn.hash"}, {"se_prod", "_vadod_ared__se_prod.hash"},
           {"se_prdlj", "_vovozi__se_prdlj.hash"}}) {
    const auto rows = rows_of(s.rec + "/" + table + ".dbf");
    // Must stop the test on a mismatch, because the loop below reads digest record i + 1 for each
    // received row.
    ASSERT_EQ(rows_of(s.rec + "/" + digests).size(), rows.size()) << digests;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // The digest covers the rendered row together with its "X" or "N", so a record that is
      // merely deleted or recalled counts as changed.
      EXPECT_EQ(record_of(s.rec + "/" + digests, i + 1).at("REGMD5").text(), itemfeed::md5_hex(rows[i]))
          << digests << " row " << i + 1;
    }
  }
  EXPECT_FALSE(fs::exists(s.rec + "/_vadod_ared__se_prdlj.hash"));
  // The working file named for a table's synchronisation must be gone once the run has ended.
  EXPECT_FALSE(fs::exists(s.work + "/sincronizando_se_und.sync"));

  // se_prdlj goes into the live directory only; this store's rows recomputed.
  EXPECT_EQ(testsupport::read_file(s.sped + "/se_prdlj.dbf"), sped_balances);
  const auto received = rows_of(s.rec + "/se_prdlj.dbf");
  const auto live = rows_of(s.live + "/se_prdlj.dbf");
  ASSERT_EQ(live.size(), 6u);
  // Rows 1, 4 and 6 belong to stores 1 and 3. Row 5 belongs to store 2, but its product 40 has no
  // movements. All four arrive exactly as received.
  for (std::size_t i : {0u, 3u, 4u, 5u}) EXPECT_EQ(live[i], received[i]) << "row " << i + 1;
  // Ten hours in milliseconds, matching the default "10:00:00" of Store::run.
  const xbase::Timestamp moment{run_date().jdn, 10 * 3600000};
  const auto p10 = record_of(s.live + "/se_prdlj.dbf", 2);
  // The received date is 2024-03-01, and the earlier ordinary entry of 2024-02-10 replaces it. The
  // stock-taking entry of 2024-01-05 is earlier still but moves no date.
  EXPECT_EQ(date(p10, "PDATACAD"), ymd(2024, 2, 10));
  // This date comes from a movement that is marked deleted in se_movnf: deleted movements take
  // part in the totals and the dates.
  EXPECT_EQ(date(p10, "PDATACOMP"), ymd(2024, 4, 10));
  EXPECT_EQ(p10.at("FDATAREF").timestamp(), moment);
  // SE is 5 + 4, the 4 again from the deleted movement. Stock-taking (7 in) and transfers (3 in, 1
  // out) are kept apart from it. PEATUAL is not a movement total and stays at 3.
  const std::vector<std::pair<const char*, double>> totals10 = {{"SE", 9}, {"SS", 2}, {"SEBAL", 7},
                                                                {"SSBAL", 0}, {"SETF", 3}, {"SSTF", 1},
                                                                {"PEATUAL", 3}};
  for (const auto& [f, v] : totals10) EXPECT_EQ(num(p10, f), v) << f;
  const auto p20 = record_of(s.live + "/se_prdlj.dbf", 3);
  // Both received dates are empty, and the only dated entry of product 20 fills them. Its exit of
  // 2024-05-01 is earlier but does not count as an entry.
  EXPECT_EQ(date(p20, "PDATACAD"), ymd(2024, 5, 3));
  EXPECT_EQ(date(p20, "PDATACOMP"), ymd(2024, 5, 3));
  // 10 + 6: the entry of 10 has no date, yet its quantity is counted.
  EXPECT_EQ(num(p20, "SE"), 16);
  EXPECT_EQ(num(p20, "SS"), 1);
  EXPECT_EQ(num(p20, "SETF"), 0);

  // se_prod merged by code in both directories.
  for (const std::string& dir : {s.live, s.sped}) {
    const std::string prod = dir + "/se_prod.dbf";
    // The six store rows keep their places, and the new codes 400 and 800 are appended as rows 7
    // and 8.
    ASSERT_EQ(rows_of(prod).size(), 8u);
    const auto arroz = record_of(prod, 1);
    EXPECT_EQ(arroz.at("PFGLPRE").text(), "N");  // the central's flag
    EXPECT_EQ(arroz.at("PNOME").text(), std::string("ARROZ") + std::string(15, ' '));
    // With the central's "N" the general price 10 applies, neither the store's old 9 nor the 12 in
    // PVND002.
    EXPECT_EQ(num(arroz, "PVLUVENDA"), 10);
    // Stock figures and the dates below stay the store's own: the received row carries 99, 98 and
    // 97 here, and they must not get through.
    EXPECT_EQ(num(arroz, "PEATUAL"), 5);
    EXPECT_EQ(num(arroz, "PEATBAL"), 11);
    EXPECT_EQ(num(arroz, "PEAT_INF"), 12);
    EXPECT_EQ(date(arroz, "PDATABAL"), ymd(2023, 12, 31));
    EXPECT_EQ(date(arroz, "PDATACAD"), ymd(2020, 1, 1));
    // The received table has no such field, so the merge has to leave it alone.
    EXPECT_EQ(arroz.at("PLOCAL").text(), "KEEP      ");
    const auto feijao = record_of(prod, 2);  // store price rule, own price
    EXPECT_EQ(feijao.at("PFGLPRE").text(), "N");
    EXPECT_EQ(num(feijao, "PVLUVENDA"), 9.5);
    // The price change date comes from the received row along with the price.
    EXPECT_EQ(date(feijao, "PDATAALTER"), ymd(2024, 5, 1));
    EXPECT_EQ(num(record_of(prod, 3), "PVLUVENDA"), 5);  // own price 0: general price
    EXPECT_TRUE(deleted(record_of(prod, 4)));            // deleted, no stock
    EXPECT_FALSE(deleted(record_of(prod, 5)));           // deleted, but stock: recalled
    // Code 700 is not in the received table, and such a store row is left as it was.
    EXPECT_EQ(record_of(prod, 6).at("PNOME").text(), std::string("LOCAL") + std::string(15, ' '));
    const auto cafe = record_of(prod, 7);                // new at the store
    EXPECT_EQ(num(cafe, "PCOD"), 400);
    // A new product starts without stock, although the received row says 99.
    EXPECT_EQ(num(cafe, "PEATUAL"), 0);
    EXPECT_EQ(num(cafe, "PEATBAL"), 0);
    EXPECT_EQ(date(cafe, "PDATACAD"), run_date());
    EXPECT_EQ(date(cafe, "PDATABAL"), Date{run_date().jdn - 1});
    // A product new to the store takes the general price 20, not the 21 in its own price field.
    EXPECT_EQ(num(cafe, "PVLUVENDA"), 20);
    const auto milho = record_of(prod, 8);  // new, deleted at the central
    EXPECT_EQ(num(milho, "PCOD"), 800);
    EXPECT_TRUE(deleted(milho));
    EXPECT_EQ(date(milho, "PDATACAD"), run_date());
  }
  // Merging appends, deletes and recalls rows in indexed tables, so the index files are checked
  // after the data.
  expect_sound_indexes({s.live, s.sped});
}

TEST(ReplicationRun, CentralPricesOffGivesEveryProductTheStoreRule) {
  Store s("LOJA=2\nSYNC_ALTERA_PRECOS_PELA_CENTRAL=N");
  ASSERT_EQ(s.run().exit_code, 0);
  const auto arroz = record_of(s.live + "/se_prod.dbf", 1);
  EXPECT_EQ(arroz.at("PFGLPRE").text(), "S");  // the store's flag, not the central's "N"
  // With the central's prices off, even a product flagged "N" by the central follows the store
  // rule, so the 12 in PVND002 wins over the general price 10.
  EXPECT_EQ(num(arroz, "PVLUVENDA"), 12);
}

// Files that table replication writes: the destination tables (not those
// only purchase replication opens) and the digest tables.
auto replicated_files(const Store& s) {
  auto files = snapshot(s.drive);
  // The "/ftp/" pattern drops the purchase sources below the live directory. It would also match
  // the digest tables in ftp/rec, so those are added only after this filter.
  std::erase_if(files, [](const auto& e) {
    for (const char* t : {"sf_fatf", "sccpped", "sccpfor.", "se_movnf", "/ftp/"}) {
      if (e.first.find(t) != std::string::npos) return true;
    }
    return false;
  });
  for (const auto& e : snapshot(s.rec)) {
    // Only digests are taken from here: the test itself moves the times of the received tables,
    // and their stamps follow.
    if (e.first.ends_with(".hash")) files.insert(e);
  }
  return files;
}

// A second run the same day writes nothing: unchanged tables are not opened,
// and a table whose file was touched without a changed record has every
// record tested and none written.
TEST(ReplicationRun, SecondRunWithNothingChangedTouchesNothing) {
  for (const bool touched : {false, true}) {
    Store s;
    ASSERT_EQ(s.run().exit_code, 0);
    const auto before = replicated_files(s);
    const auto stamps = snapshot(s.rec);
    if (touched) {
      for (std::string_view t : itemfeed::RECEIVED_TABLES) touch_minutes(s.rec + "/" + std::string(t) + ".dbf", 2);
    }
    const auto r = s.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> expected;
    if (touched) {
      expected = first_run_lines();
      for (std::string& line : expected) {
        // Summary lines are the ones that start with a space. The record count is kept and the
        // rest zeroed, so " 7regs 2add 5upd 0s" becomes " 7regs 0add 0upd 0s".
        if (line.starts_with(" ")) line = line.substr(0, line.find("regs ")) + "regs 0add 0upd 0s";
      }
    } else {
      for (std::string_view t : itemfeed::RECEIVED_TABLES) expected.push_back("sem mudancas em ftp\\rec\\" + std::string(t));
    }
    const auto lines = lines_of(r.out);
    EXPECT_EQ(head(lines, expected.size()), expected) << r.out;
    EXPECT_EQ(lines.back(), UNDERSCORES);
    // Snapshots hold size and last-write time, so even a rewrite with identical bytes would
    // normally show.
    EXPECT_EQ(replicated_files(s), before) << touched;
    if (!touched) {
      // With untouched files not even a stamp is written again. The touched case cannot ask this,
      // as the test has changed the received files' times.
      EXPECT_EQ(snapshot(s.rec), stamps);
    }
  }
}

// Edits the received se_und: row 2 changed, row 3 deleted, one row added.
void edit_received_units(const Store& s) {
  auto& engine = xbase::engine();
  xbase::WorkArea& area = engine.open(s.rec + "/se_und.dbf", "edit", true);
  area.go_to(2);
  area.put("UDESCR", Value("MUDOU"));
  area.go_to(3);
  area.delete_record();
  area.append_blank();
  area.put("UCOD", Value("NEW"));
  area.put("UDESCR", Value("NOVA UNIDADE"));
  area.commit();
  engine.close("edit");
  // Done after the close, because the shift is added to whatever time the last write left on the
  // file.
  touch_minutes(s.rec + "/se_und.dbf", 2);
}

TEST(ReplicationRun, OnlyChangedRecordsAreWritten) {
  Store s;
  ASSERT_EQ(s.run().exit_code, 0);
  // A local change to a destination row whose received record stays the same
  // is not overwritten: that row is not written again.
  for (const std::string& dir : {s.live, s.sped}) {
    auto& engine = xbase::engine();
    xbase::WorkArea& area = engine.open(dir + "/se_und.dbf", "local", true);
    area.go_to(1);
    area.put("UDESCR", Value("LOCAL"));
    area.commit();
    engine.close("local");
  }
  edit_received_units(s);
  const auto r = s.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = lines_of(r.out);
  // Seven records after the append: one added, and two updated, the changed row 2 and the row 3
  // that was only deleted.
  const auto expected = units_only_lines(" 7regs 1add 2upd 0s", " 7regs 1add 2upd 0s");
  EXPECT_EQ(head(lines, expected.size()), expected) << r.out;
  const auto received = rows_of(s.rec + "/se_und.dbf");
  for (const std::string& dir : {s.live, s.sped}) {
    const auto rows = rows_of(dir + "/se_und.dbf");
    ASSERT_EQ(rows.size(), received.size());
    // The program compares the received record with its stored digest, not with the destination
    // row, so it does not notice the local edit.
    EXPECT_NE(rows[0], received[0]);  // kept its local change
    EXPECT_EQ(record_of(dir + "/se_und.dbf", 1).at("UDESCR").text().substr(0, 5), "LOCAL");
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i], received[i]) << dir << " row " << i + 1;
  }
  expect_sound_indexes({s.live, s.sped});
}

TEST(ReplicationRun, ANewDayWritesEveryRecordAgain) {
  Store s;
  ASSERT_EQ(s.run().exit_code, 0);
  touch_minutes(s.rec + "/se_und.dbf", 2);
  // Digests count only for the day they were stored, so unchanged content is written in full. The
  // other tables, whose stamps still match, are not opened even on the new day.
  const auto r = s.run(today(1));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = lines_of(r.out);
  const auto expected = units_only_lines(" 6regs 0add 6upd 0s", " 6regs 0add 6upd 0s");
  EXPECT_EQ(head(lines, expected.size()), expected) << r.out;
}

TEST(ReplicationRun, ADamagedDigestTableIsMadeAnew) {
  Store s;
  ASSERT_EQ(s.run().exit_code, 0);
  testsupport::write_file(s.rec + "/_vovozi__se_und.hash", "not a table");
  touch_minutes(s.rec + "/se_und.dbf", 2);
  const auto r = s.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Each destination directory has its own digest table. Losing the live one costs a full rewrite
  // there, while the SPED copy still finds all 6 records unchanged.
  const auto expected = units_only_lines(" 6regs 0add 6upd 0s", " 6regs 0add 0upd 0s");
  EXPECT_EQ(head(lines_of(r.out), expected.size()), expected) << r.out;
  EXPECT_EQ(rows_of(s.rec + "/_vovozi__se_und.hash").size(), 6u);
}

TEST(ReplicationRun, ShrunkAndGrownBackTheSameDayEndsEqualBySource) {
  Store s;
  ASSERT_EQ(s.run().exit_code, 0);
  const auto fields = fields_of("se_und");
  // Shrink the received table to 4 rows: rows 5 and 6 deleted as surplus.
  std::vector<Row> rows;
  for (std::uint32_t n = 1; n <= 6; ++n) {
    const auto m = record_of(SAMPLES + "se_und.dbf", n);
    // make_table matches values to fields by position, so UCOD and UDESCR must stand in the
    // table's field order.
    rows.push_back(Row{{m.at("UCOD"), m.at("UDESCR")}, deleted(m)});
  }
  make_table(s.rec + "/se_und.dbf", fields, std::vector<Row>(rows.begin(), rows.begin() + 4));
  touch_minutes(s.rec + "/se_und.dbf", 2);
  ASSERT_EQ(s.run().exit_code, 0);
  for (const std::string& dir : {s.live, s.sped}) {
    // Surplus rows are marked deleted and not removed, so records 5 and 6 can still be read.
    EXPECT_TRUE(deleted(record_of(dir + "/se_und.dbf", 5)));
    EXPECT_TRUE(deleted(record_of(dir + "/se_und.dbf", 6)));
  }
  // Grown back to the same 6 rows: the deleted rows are written again.
  make_table(s.rec + "/se_und.dbf", fields, rows);
  // The table was just made anew with a present time. Moving it by 4 minutes and not 2 keeps it
  // apart from the time stamped for the shrunk file.
  touch_minutes(s.rec + "/se_und.dbf", 4);
  ASSERT_EQ(s.run().exit_code, 0);
  for (const std::string& dir : {s.live, s.sped}) {
    // Rows 5 and 6 have the same content as on the first run. If their old digests still counted,
    // they would be skipped and stay deleted.
    EXPECT_EQ(rows_of(dir + "/se_und.dbf"), rows_of(s.rec + "/se_und.dbf")) << dir;
  }
  expect_sound_indexes({s.live, s.sped});
}

}  // namespace
