// The pieces of table replication that need no table: counts, summary line,
// digest-table names, settings, price rule and movement totals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/inifiles.h"
#include "itemfeed/digest_table.h"
#include "itemfeed/product_merge.h"
#include "itemfeed/settings.h"
#include "itemfeed/store_balances.h"
#include "itemfeed/sync_summary.h"
#include "itemfeed/table_replication.h"
#include "support/process_state.h"
#include "support/temp_dir.h"

using xbase::Date;
using xbase::Value;

namespace {

// Checks the building blocks of table replication by direct calls with small literal inputs,
// without opening a table. The first tests cover text that must match exactly, namely counts, the
// summary line and digest-table paths, followed by the choice of live directory and the price
// rules. The last two feed movements into MovementTotals in the order the code needs: start() with
// the first movement, add() for each movement including that first one, then apply() onto a
// balance row. Only the settings test touches the disk, through a temporary working directory.
TEST(ReplicationUnits, CountsCarryFullStops) {
  EXPECT_EQ(itemfeed::format_count(0), "0");
  EXPECT_EQ(itemfeed::format_count(999), "999");
  EXPECT_EQ(itemfeed::format_count(1234), "1.234");
  EXPECT_EQ(itemfeed::format_count(12345), "12.345");
  EXPECT_EQ(itemfeed::format_count(999999999), "999.999.999");
}

TEST(ReplicationUnits, SummaryLine) {
  itemfeed::SyncCounts counts{1234, 12, 3};
  // The seconds lose their fraction, so 2.5 prints as 2 and not 3.
  EXPECT_EQ(itemfeed::summary_line(counts, 2.5), " 1.234regs 12add 3upd 2s");
  EXPECT_EQ(itemfeed::summary_line(itemfeed::SyncCounts{}, 0), " 0regs 0add 0upd 0s");
}

TEST(ReplicationUnits, DigestTableNames) {
  // Backslashes and colons in the directory become underscores, and one more joins the table name:
  // "\vovozi\" gives "_vovozi_", hence the double underscore before "se_prod".
  EXPECT_EQ(itemfeed::digest_table_path("\\vovozi\\", "se_prod"), "ftp\\rec\\_vovozi__se_prod.hash");
  EXPECT_EQ(itemfeed::digest_table_path("\\vadod_ared\\", "dp_forn"),
            "ftp\\rec\\_vadod_ared__dp_forn.hash");
  // Either kind of slash must lead to the same digest table, or a directory written the other way
  // would lose its stored digests.
  EXPECT_EQ(itemfeed::digest_table_path("/vovozi/", "se_prod"),
            itemfeed::digest_table_path("\\vovozi\\", "se_prod"));
  EXPECT_EQ(itemfeed::digest_table_path("c:\\loja\\", "se_r"), "ftp\\rec\\c__loja__se_r.hash");
}

TEST(ReplicationUnits, OnlyTheCentralsOwnLiveDirectoryIsLeftOut) {
  // The path has to begin with exactly "\CENTRAL\". Lower case, a longer name such as "CENTRALX"
  // or a drive letter in front all make it an ordinary directory.
  EXPECT_FALSE(itemfeed::live_copies_wanted("\\CENTRAL\\loja\\"));
  EXPECT_FALSE(itemfeed::live_copies_wanted("\\CENTRAL\\"));
  EXPECT_TRUE(itemfeed::live_copies_wanted("\\central\\loja\\"));
  EXPECT_TRUE(itemfeed::live_copies_wanted("\\CENTRALX\\"));
  EXPECT_TRUE(itemfeed::live_copies_wanted("c:\\CENTRAL\\"));
}

TEST(ReplicationUnits, StorePriceField) {
  // The store number is padded with zeros to three digits.
  EXPECT_EQ(itemfeed::store_price_field(2), "PVND002");
  EXPECT_EQ(itemfeed::store_price_field(123), "PVND123");
}

TEST(ReplicationUnits, StorePriceRule) {
  const Date central_date = Date::from_ymd(2024, 6, 1);
  const Date store_date = Date::from_ymd(2023, 1, 1);
  // Each value differs from the received one (flag "S", price 10, the central's date), so every
  // assertion shows which side won.
  const itemfeed::StorePrice store_row{Value("N"), Value(9.0), Value(store_date)};
  const itemfeed::RecordLayout layout({"PFGLPRE", "PVLUVENDA", "PDATAALTER", "PVND002"});
  auto received = [&](double own) {
    itemfeed::RecordValues m(layout);
    m.set("PFGLPRE", Value("S"));
    m.set("PVLUVENDA", Value(10.0));
    m.set("PDATAALTER", Value(central_date));
    m.set("PVND002", Value(own));
    return m;
  };
  struct Case {
    double own;
    bool has_field;
    double price;
    Date date;
  };
  // The rule has three outcomes: an own price above 0 wins, otherwise the general price 10
  // applies, and without a field for this store its present 9 stays. The date follows the side the
  // price came from, and the flag is the store's in all four cases.
  const std::vector<Case> cases = {
      {12.0, true, 12.0, central_date},  // the store's own price
      {0.0, true, 10.0, central_date},   // none: the central's general price
      {-1.0, true, 10.0, central_date},  // not above 0: the central's general price
      {12.0, false, 9.0, store_date},    // no field for this store: store's price stays
  };
  for (const Case& c : cases) {
    // The rule changes the row in place, so each case needs a fresh one.
    itemfeed::RecordValues m = received(c.own);
    itemfeed::apply_store_price_rule(m, store_row, "PVND002", c.has_field);
    EXPECT_EQ(m.at("PFGLPRE").text(), "N");
    EXPECT_EQ(m.at("PVLUVENDA").num(), c.price);
    EXPECT_EQ(m.at("PDATAALTER").date(), c.date);
  }
}

TEST(ReplicationUnits, CentralPriceFlag) {
  struct Case {
    const char* settings;
    bool central_prices;
  };
  // Only the first letter decides, and only as a capital N: "NAO" turns the central's prices off,
  // while "n", an empty value or no entry leaves them on.
  const std::vector<Case> cases = {
      {"", true},                                          // absent
      {"SYNC_ALTERA_PRECOS_PELA_CENTRAL=\r\n", true},      // empty
      {"SYNC_ALTERA_PRECOS_PELA_CENTRAL=S\r\n", true},
      {"SYNC_ALTERA_PRECOS_PELA_CENTRAL=n\r\n", true},     // only a capital N turns it off
      {"SYNC_ALTERA_PRECOS_PELA_CENTRAL=N\r\n", false},
      {"SYNC_ALTERA_PRECOS_PELA_CENTRAL=NAO\r\n", false},
  };
  testsupport::TempDir dir;
  // Declared after the directory and so destroyed before it, which ends the change of working
  // directory before the temporary directory goes.
  testsupport::ScopedCwd cwd(dir.path());
  for (const Case& c : cases) {
    // Settings read for one case must not answer for the next. The call after the loop does the
    // same for later tests in this process.
    common::forget_settings();
    testsupport::write_file(dir / "vemo_getenv.ini", std::string("[getenv]\r\n") + c.settings);
    EXPECT_EQ(itemfeed::central_price_flag(), c.central_prices) << c.settings;
  }
  common::forget_settings();
}

const itemfeed::RecordLayout PRDLJ({"PCOD", "PDATACAD", "PDATACOMP", "FDATAREF", "SE", "SS", "SEBAL", "SSBAL",
                                    "SETF", "SSTF"});

// A balance row with the given dates and 99 in all six totals, so that a total apply() fails to
// write stands out, even where 0 is expected.
itemfeed::RecordValues prdlj_row(Date pdatacad, Date pdatacomp) {
  itemfeed::RecordValues m(PRDLJ);
  m.set("PCOD", Value(1.0));
  m.set("PDATACAD", Value(pdatacad));
  m.set("PDATACOMP", Value(pdatacomp));
  m.set("FDATAREF", Value(xbase::Timestamp{}));
  for (const char* f : {"SE", "SS", "SEBAL", "SSBAL", "SETF", "SSTF"}) m.set(f, Value(99.0));
  return m;
}

TEST(ReplicationUnits, MovementClassification) {
  const Date d1 = Date::from_ymd(2024, 1, 10), d2 = Date::from_ymd(2024, 2, 10),
             d3 = Date::from_ymd(2024, 3, 10);
  itemfeed::MovementTotals t;
  // Takes only the direction and date of the first movement. Its quantity is not counted here, so
  // the same movement is passed to add() as well.
  t.start("E", d2);
  t.add("E", "1", 5, d2);
  t.add("S", "V", 2, d3);   // ordinary exit: no date moves
  t.add("E", "B", 7, d1);   // stock-taking entry: no date moves
  t.add("S", "B", 1, d1);
  t.add("E", "6", 3, d3);   // transfer entry
  t.add("S", "6", 4, d3);
  t.add("", "C", 1, d3);    // no direction: an ordinary entry
  t.add("E", "1", 2, d1);   // earlier entry: first date
  t.add("E", "1", 6, Date{});  // undated entry: counted, moves no date
  // 5 + 1 + 2 + 6: the ordinary entries, including the one without a direction and the undated
  // one. The stock-taking 7 and the transfer 3 go to their own totals.
  EXPECT_EQ(t.se, 14);
  EXPECT_EQ(t.ss, 2);
  EXPECT_EQ(t.sebal, 7);
  EXPECT_EQ(t.ssbal, 1);
  EXPECT_EQ(t.setf, 3);
  EXPECT_EQ(t.sstf, 4);
  // Starts at d2 and is moved back by the later call dated d1. Movements may therefore come in any
  // date order.
  EXPECT_EQ(t.first_entry, d1);
  EXPECT_EQ(t.last_entry, d3);

  const xbase::Timestamp now{Date::from_ymd(2024, 6, 18).jdn, 3600000};
  // One date is empty and the other lies after all movements, so apply() has to set the first and
  // leave the second.
  itemfeed::RecordValues m = prdlj_row(Date{}, Date::from_ymd(2024, 12, 1));
  t.apply(m, now);
  EXPECT_EQ(m.at("PDATACAD").date(), d1);                          // empty: set
  EXPECT_EQ(m.at("PDATACOMP").date(), Date::from_ymd(2024, 12, 1)); // later kept
  EXPECT_EQ(m.at("FDATAREF").timestamp(), now);
  EXPECT_EQ(m.at("SE").num(), 14);
  EXPECT_EQ(m.at("SSTF").num(), 4);

  // An earlier first entry date stays; an empty last entry date is set.
  itemfeed::RecordValues earlier = prdlj_row(Date::from_ymd(2023, 12, 1), Date{});
  // Applying the same totals to a second row works because apply() leaves them as they are. The
  // dates only widen: the first entry moves back and the last one forward.
  t.apply(earlier, now);
  EXPECT_EQ(earlier.at("PDATACAD").date(), Date::from_ymd(2023, 12, 1));
  EXPECT_EQ(earlier.at("PDATACOMP").date(), d3);
}

TEST(ReplicationUnits, EmptyFirstEntryIsSetByTheFirstDatedEntry) {
  const Date d1 = Date::from_ymd(2024, 1, 10), d2 = Date::from_ymd(2024, 2, 10);
  itemfeed::MovementTotals t;
  // The exit is dated d1, so a start() that ignored the direction would already give the right
  // first date. The d2 entry that follows sets both dates, and the d1 entry then moves only the
  // first one back.
  t.start("S", d1);  // first line an exit: no starting date
  t.add("S", "V", 1, d1);
  t.add("E", "1", 1, d2);
  t.add("E", "1", 1, d1);
  EXPECT_EQ(t.first_entry, d1);
  EXPECT_EQ(t.last_entry, d2);

  itemfeed::MovementTotals none;
  // An entry without a date leaves both dates of the totals empty. An empty date must not count as
  // earlier than d1, or apply() would wipe the date in the row.
  none.start("E", Date{});
  none.add("E", "1", 0, Date{});
  itemfeed::RecordValues m = prdlj_row(d1, d2);
  none.apply(m, xbase::Timestamp{});
  EXPECT_EQ(m.at("PDATACAD").date(), d1);
  EXPECT_EQ(m.at("PDATACOMP").date(), d2);
  EXPECT_EQ(m.at("SE").num(), 0);  // totals written even when all 0
}

}  // namespace
