// An invoice interrupted in the destination, then the next start and the
// call again: it is taken back once, only its own rows, and written once,
// whatever other programs did meanwhile.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/journal.h"
#include "common/journal_recovery.h"
#include "itemfeed/interrupted_work.h"
#include "itemfeed/purchase.h"
#include "itemfeed/purchase_undo.h"
#include "purchase_scenario.h"
#include "support/failing_writes.h"
#include "support/process_state.h"
#include "support/program_crash_loop.h"
#include "xbase/recovery.h"

namespace purchase_test {
namespace {

using testsupport::FailingWrites;

class InterruptedInvoice : public ::testing::Test {
 protected:
  void SetUp() override {
    make_main_scenario();
    common::journal().open(world.native("work/itemfeed.journal"));
  }
  void TearDown() override {
    common::journal().close();
    purchase::set_undo_lock_wait_ms(previous_wait);
  }

  // The call on the SPED directory with the writes failing as `fs` makes
  // them fail; the process then ends as `killed` says.
  void interrupted_call(FailingWrites& fs, bool killed) {
    {
      platform::ScopedFileSystem use(fs);
      EXPECT_THROW(call(), std::exception);
      if (killed) testsupport::end_crashed_process();
    }
    ASSERT_TRUE(fs.failed());
    next_process();
  }
  static bool call() { return REPLICARTFS_E_COMPRASXML("Compras", std::string(kSource), std::string(kSped)); }
  void next_process() {
    common::journal().close();
    common::journal().open(world.native("work/itemfeed.journal"));
  }
  // Another program changes the stock of product 101 (record 1).
  static void set_stock(double value) {
    xbase::WorkArea& products = xbase::engine().open(std::string(kSped) + "se_prod", "_other", false);
    products.go_to(1);
    ASSERT_TRUE(products.lock_record());
    products.put("PEATUAL", xbase::Value(value));
    products.commit();
    xbase::engine().close("_other");
  }
  static double stock() { return live_rows(std::string(kSped) + "se_prod")[0].num("PEATUAL"); }

  testsupport::ScopedRunDate run_date{ymd(2025, 6, 2)};
  World world;
  int previous_wait = purchase::set_undo_lock_wait_ms(50);
};

// A full disk stops the payable's append: the run takes the invoice back;
// a sale follows; the next start does not take it back again.
TEST_F(InterruptedInvoice, AnUndoDoneInTheRunIsNotDoneAgain) {
  FailingWrites full("sccpped", FailingWrites::Mode::FullDisk);
  interrupted_call(full, false);
  EXPECT_EQ(stock(), 5);
  set_stock(3);
  itemfeed::finish_interrupted_work();
  EXPECT_EQ(stock(), 3);
  EXPECT_TRUE(call());
  EXPECT_EQ(stock(), 13);
  EXPECT_EQ(live_rows(std::string(kSped) + "sf_fatf").size(), 1u);
  EXPECT_EQ(live_rows(std::string(kSped) + "sccpped").size(), 1u);
}

// Killed after the stock of 101 went from 5 to 15; a store application takes
// the record's lock while the next start takes the invoice back: the undo
// waits for it, then leaves the invoice unwritten, and a later start ends it.
TEST_F(InterruptedInvoice, AnUndoStepThatCannotBeDoneWaitsForALaterRun) {
  FailingWrites killed("sccpped", FailingWrites::Mode::KilledAtFirstWrite);
  interrupted_call(killed, true);
  EXPECT_EQ(stock(), 15);
  {
    testsupport::CaptureOutput out;
    const auto other = recover_with_record_held(std::string(kSped) + "se_prod", 1, std::nullopt);
    ASSERT_TRUE(other);
    EXPECT_TRUE(call());
    const std::string log = out.take();
    EXPECT_NE(log.find("Nao foi possivel desfazer"), std::string::npos) << log;
    EXPECT_NE(log.find("Desfazimento incompleto em \\sped\\: nota(s) " + std::string(kKeyA)), std::string::npos)
        << log;
    EXPECT_EQ(stock(), 15);
    EXPECT_TRUE(live_rows(std::string(kSped) + "sf_fatf").empty());
  }
  next_process();
  itemfeed::finish_interrupted_work();
  EXPECT_EQ(stock(), 5);
  EXPECT_TRUE(call());
  expect_main_invoice_written(kSped);
}

// Killed before any row of the invoice was written; the back office then
// registers the same supplier: the next start leaves its row, and the
// invoice is written with it.
TEST_F(InterruptedInvoice, ARowAnotherProgramAddedAfterTheCrashStays) {
  FailingWrites killed("sccpfor", FailingWrites::Mode::KilledAtFirstWrite);
  interrupted_call(killed, true);
  {
    xbase::WorkArea& suppliers = xbase::engine().open(std::string(kSped) + "sccpfor", "_office", false);
    ASSERT_TRUE(suppliers.append_blank());
    suppliers.put("CP_CGC", xbase::Value("33.167.844/0001-80"));
    suppliers.put("CP_COD_FOR", xbase::Value(2.0));
    suppliers.put("CP_NOME", xbase::Value("LATICINIOS SERRA AZUL LTDA"));
    suppliers.commit();
    xbase::engine().close("_office");
  }
  itemfeed::finish_interrupted_work();
  EXPECT_TRUE(call());
  const auto suppliers = read_table(std::string(kSped) + "sccpfor");
  ASSERT_EQ(suppliers.size(), 2u);
  EXPECT_FALSE(suppliers[1].deleted);
  EXPECT_EQ(suppliers[1].text("CP_NOME"), "LATICINIOS SERRA AZUL LTDA");
  EXPECT_EQ(live_rows(std::string(kSped) + "sf_fatf").at(0).num("PFFOR"), 2);
  EXPECT_EQ(stock(), 15);
}

}  // namespace
}  // namespace purchase_test
