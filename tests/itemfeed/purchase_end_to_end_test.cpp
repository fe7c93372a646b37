// The built itemfeed at a store: table replication finds nothing received,
// then purchase replication fills the SPED and the live data directories.
#include <gtest/gtest.h>

#include "purchase_scenario.h"
#include "support/run_program.h"

namespace purchase_test {
namespace {

// Runs the built program as a separate process on the World's folders, so settings and tables must
// be on disk before run() is called. Results are read from the exit code, the output streams and
// the tables left behind.
class PurchaseEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    world.settings("LOJA=2\nSYNC_DIR_VOVOZI=\\live\\\nSYNC_DIR_SPED=\\sped\\");
    testsupport::make_dirs(world.native("work/ftp/rec"));
  }
  testsupport::ProgramResult run() {
    return testsupport::run_program(ITEMFEED_BIN, world.native("work"),
                                    {{"DRIVE_ROOT", world.root()}, {"FIXED_NOW", "2025-06-02 10:00:00"}});
  }
  // Moves on one character after a hit, so overlapping hits count too: aa occurs twice in aaa.
  static std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  World world;
};

TEST_F(PurchaseEndToEnd, AddsTheInvoiceToBothDirectoriesOnce) {
  make_main_scenario();
  const auto first = run();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // One summary is expected for the SPED directory and one for the live directory.
  EXPECT_EQ(count(first.out, "100% Selecionadas: 1 Sincronizadas:1 ja Existiam:0"), 2u) << first.out;
  EXPECT_NE(first.out.find("Confirmando SPED na Loja 2 "), std::string::npos);
  // A run that gets to its end closes its output with 38 underscores; the next test takes their
  // absence as the sign of a run cut short.
  EXPECT_EQ(first.out.substr(first.out.size() - 38), std::string(38, '_'));

  for (const char* dest : {kSped, kLive}) expect_main_invoice_written(dest);

  // The second run finds the invoice in both directories. The stock would betray a double posting:
  // 5 + 10 = 15 after one, 25 after two.
  const auto second = run();
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out.find("Sincronizadas"), std::string::npos) << second.out;
  for (const char* dest : {kSped, kLive}) {
    const std::string dir = dest;
    EXPECT_EQ(read_table(dir + "sf_fatf").size(), 1u);
    EXPECT_EQ(read_table(dir + "se_movnf").size(), 2u);
    EXPECT_EQ(live_rows(dir + "se_prod")[0].num("PEATUAL"), 15);
  }
  expect_sound_indexes(world.native("sped"));
  expect_sound_indexes(world.native("live"));
}

TEST_F(PurchaseEndToEnd, ALockedProductEndsTheRunAndTheNextRunWritesTheInvoiceOnce) {
  make_main_scenario();
  {
    // Holds record 1 of the SPED product table until the closing brace, so this run meets the lock
    // and the resumed one does not.
    LockHolder other(std::string(kSped) + "se_prod", 1);
    ASSERT_TRUE(other.locked());
    const auto stopped = run();
    EXPECT_EQ(stopped.exit_code, 1);
    EXPECT_NE(stopped.err.find("4106"), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.out.find("Falha ao gravar a nota " + std::string(kKeyA)), std::string::npos)
        << stopped.out;
    EXPECT_EQ(stopped.out.find(std::string(38, '_')), std::string::npos);
  }
  // live_rows leaves out deleted records, so rows that were written and then taken back do not
  // count here.
  EXPECT_TRUE(live_rows(std::string(kSped) + "sf_fatf").empty());
  EXPECT_TRUE(live_rows(std::string(kSped) + "se_movnf").empty());
  EXPECT_EQ(live_rows(std::string(kSped) + "sccpfor").size(), 1u);
  EXPECT_EQ(live_rows(std::string(kSped) + "se_prod")[0].num("PEATUAL"), 5);
  // read_table counts deleted rows as well: an empty table means that the run ended before it
  // wrote an invoice in the live directory.
  EXPECT_TRUE(read_table(std::string(kLive) + "sf_fatf").empty());

  const auto resumed = run();
  ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
  for (const char* dest : {kSped, kLive}) expect_main_invoice_written(dest);
  expect_sound_indexes(world.native("sped"));
  expect_sound_indexes(world.native("live"));
}

// Several invoices under one journal entry, planned before the first is
// written: each row written in the SPED directory carries the flag.
TEST_F(PurchaseEndToEnd, EveryInvoiceWrittenCarriesTheSyncFlag) {
  make_main_scenario();
  // Replaces the scenario's source tables with three invoices from three suppliers, which share
  // one order date and one product.
  make_directory_tables(kSource,
                        {invoice(kKeyA, 4106, 2, "33167844000180", 3, 880018),
                         invoice(kKeyB, 4112, 2, "38858862000122", 4, 880040),
                         invoice(kKeyC, 4103, 2, "82196657263", 5, 880030)},
                        {line(101, "E", "1", 10, 3, 4106, 880018), line(101, "E", "1", 6, 4, 4112, 880040),
                         line(101, "E", "1", 1, 5, 4103, 880030)},
                        {product(101, "ARROZ CENTRAL", 999, ymd(2020, 1, 1), 8)}, {}, central_suppliers(), false);
  // invoice_fields() has to be extended with FG_SYNC, and the SPED table made anew with it, before
  // the run can store the flag there.
  Fields sped_invoices = invoice_fields();
  sped_invoices.push_back({"FG_SYNC", 'C', 1});
  make_table(std::string(kSped) + "sf_fatf", sped_invoices, {}, "sf_fatfn", "fChaveNfe");
  const auto result = run();
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto written = live_rows(std::string(kSped) + "sf_fatf");
  ASSERT_EQ(written.size(), 3u);
  for (const Stored& row : written) EXPECT_EQ(row.text("FG_SYNC"), "S") << row.text("FCHAVENFE");
  EXPECT_EQ(live_rows(std::string(kLive) + "sf_fatf").size(), 3u);
}

}  // namespace
}  // namespace purchase_test
