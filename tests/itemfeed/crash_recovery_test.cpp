// A table synchronisation and a purchase invoice interrupted at every write
// they make, by a kill or a power cut: after the next start's recovery and
// the job run again, the destination holds what an uninterrupted run leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/local_time.h"
#include "itemfeed/digest_table.h"
#include "itemfeed/interrupted_work.h"
#include "itemfeed/purchase.h"
#include "itemfeed/purchase_undo.h"
#include "itemfeed/table_replication.h"
#include "itemfeed/tables.h"
#include "output/output.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "purchase_scenario.h"
#include "replication_scene.h"
#include "support/program_crash_loop.h"
#include "support/process_state.h"

namespace {

namespace fs = std::filesystem;

// A copy of a laid-out drive and working directory, made current.
struct Copy {
  testsupport::TempDir dir;
  std::unique_ptr<testsupport::ScopedEnv> drive;
  std::unique_ptr<testsupport::ScopedCwd> cwd;
  std::string journal() const { return dir / "itemfeed.journal"; }
};

std::unique_ptr<Copy> copy_of(const std::string& root, const std::string& drive, const std::string& work) {
  auto c = std::make_unique<Copy>();
  testsupport::copy_tree(root, c->dir.path());
  const std::string relative_drive = fs::relative(drive, root).string();
  const std::string relative_work = fs::relative(work, root).string();
  c->drive = std::make_unique<testsupport::ScopedEnv>("DRIVE_ROOT", (c->dir / relative_drive).c_str());
  c->cwd = std::make_unique<testsupport::ScopedCwd>(c->dir / relative_work);
  common::forget_settings();
  return c;
}

std::string integrity(const std::string& table) {
  xbase::engine().close_all();
  const std::string fault = testsupport::check_cdx_integrity(platform::native_path(table));
  return fault.empty() ? std::string() : table + ": " + fault + "\n";
}

std::string lines(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& r : rows) out += r + "\n";
  return out;
}

// ---- one table synchronisation ----

class SynchronisationCrash : public ::testing::Test {
 protected:
  void SetUp() override { xbase::engine().set_exclusive_default(false); }
  testsupport::ScopedRunDate run_date{common::date_of(platform::now())};
  void TearDown() override { xbase::engine().close_all(); }

  void run(bool power_cut) {
    scene::Store store;
    // The merge reads back the price flag of a product: with the central
    // flipping ARROZ's flag to "N", merging it twice in a day (the second
    // time under the store price rule) gives another price than merging it
    // once. Here the flags stay, so a redone merge gives what one run gives.
    std::vector<scene::Row> received = scene::received_products();
    received[0].values[7] = xbase::Value("S");
    scene::make_table(store.rec + "/se_prod.dbf", scene::prod_fields(true), received);
    testsupport::ProgramCrashLoop<Copy> loop;
    loop.fresh = [&] { return copy_of(store.root.path(), store.drive, store.work); };
    loop.journal = [](Copy& c) { return c.journal(); };
    loop.job = [](Copy&) { scene::replicate_quietly("se_prod"); };
    loop.recover = [](Copy&) {
      testsupport::CaptureOutput quiet;
      itemfeed::finish_interrupted_work();
    };
    loop.outcome = [power_cut](Copy&) {
      std::string out;
      for (const char* dir : {"\\vovozi\\", "\\vadod_ared\\"}) {
        const std::string table = std::string(dir) + "se_prod.dbf";
        std::vector<std::string> rows = scene::rows_of(table);
        if (power_cut) {
          // A power cut can keep a later append and lose an earlier one: the
          // product is appended again after the record never written, which
          // holds no product. The products and their values are compared.
          std::erase_if(rows, [](const std::string& r) { return r.starts_with("{\"PCOD\"=>0,"); });
          std::sort(rows.begin(), rows.end());
        }
        out += lines(rows) + integrity(table);
        out += "digests:\n" + lines(scene::rows_of(itemfeed::digest_table_path(dir, "se_prod")));
      }
      out += platform::exists("ftp\\rec\\se_prod.sync") ? "stamp\n" : "no stamp\n";
      return out;
    };
    loop.run(power_cut);
  }
};

TEST_F(SynchronisationCrash, KilledAtEveryWrite) { run(false); }
TEST_F(SynchronisationCrash, PowerCutAtEveryWrite) { run(true); }

// ---- one purchase invoice ----

using purchase_test::Stored;

inline const char* kKeyD = "41250433167844000180550010000041071983558601";  // supplier 3 again

// While the next start takes the interrupted invoices back, a store
// application holds product 101's lock: not at all, for less than the
// undo's wait, or until after the run.
enum class Hold { None, Brief, PastTheWait };

class InvoiceCrash : public ::testing::Test {
 protected:
  testsupport::ScopedRunDate run_date{purchase_test::ymd(2025, 6, 2)};
  void TearDown() override { purchase::set_undo_lock_wait_ms(previous_wait); }

  // Three new invoices of the store under one journal entry: the second
  // adds to the stock of a product the first adds to, and to a product the
  // first creates; the third shares the first's new supplier and new
  // product. The SPED invoices carry the sync flag.
  void run(bool power_cut, Hold hold = Hold::None, std::size_t sample = 0) {
    purchase_test::World world;
    world.settings("LOJA=2\nREPLICAR_SALDOS_E_PRECOS_GERENCIAIS=S");
    using namespace purchase_test;
    make_directory_tables(
        kSource,
        {invoice(kKeyA, 4106, 2, "33167844000180", 3, 880018), invoice(kKeyC, 4103, 2, "82196657263", 5, 880030),
         invoice(kKeyD, 4107, 2, "33167844000180", 3, 880019)},
        {line(101, "E", "1", 10, 3, 4106, 880018, 50, 8, 9), line(202, "E", "1", 4, 3, 4106, 880018, 100, 12, 13),
         line(101, "S", "1", 2, 3, 4106, 880018), line(101, "E", "1", 3, 5, 4103, 880030, 30, 11, 12),
         line(202, "E", "1", 2, 5, 4103, 880030, 40, 14, 15), line(202, "E", "1", 6, 3, 4107, 880019, 60, 16, 17),
         line(101, "E", "1", 1, 3, 4107, 880019, 10, 10, 11)},
        {product(101, "ARROZ CENTRAL", 999, ymd(2020, 1, 1), 8), product(202, "FEIJAO", 555, ymd(2021, 2, 2), 12)},
        {payable("0000004106/1", 3, 4106), payable("0000004103/1", 5, 4103), payable("0000004107/1", 3, 4107)},
        central_suppliers(), false);
    make_destination(kSped);
    Fields with_sync = invoice_fields();
    with_sync.push_back({"FG_SYNC", 'C', 1});
    make_table(std::string(kSped) + "sf_fatf", with_sync, {}, "sf_fatfn", "fChaveNfe");
    xbase::engine().close_all();

    testsupport::ProgramCrashLoop<Copy> loop;
    loop.sample = sample;
    loop.seed = 20250602;
    loop.fresh = [&] { return copy_of(world.root(), world.root(), world.native("work")); };
    loop.journal = [](Copy& c) { return c.journal(); };
    loop.job = [](Copy&) {
      testsupport::CaptureOutput quiet;
      REPLICARTFS_E_COMPRASXML("Compras", std::string(kSource), std::string(kSped));
    };
    const std::string products = std::string(kSped) + "se_prod";
    int held = 0;
    loop.recover = [&](Copy& c) {
      testsupport::CaptureOutput quiet;
      if (hold == Hold::None) {
        itemfeed::finish_interrupted_work();
      } else if (hold == Hold::Brief) {
        held += recover_with_record_held(products, 1, std::chrono::milliseconds(200)) != nullptr;
        const std::string log = quiet.take();
        EXPECT_EQ(log.find("Nao foi possivel desfazer"), std::string::npos) << log;
      } else if (auto holder = recover_with_record_held(products, 1, std::nullopt)) {
        // The undo stays owed: the run leaves the invoices unwritten, and
        // the start after the application let go completes it.
        ++held;
        loop.job(c);
        EXPECT_TRUE(live_rows(std::string(kSped) + "sf_fatf").empty());
        holder->release();
        common::journal().close();
        common::journal().open(c.journal());
        itemfeed::finish_interrupted_work();
      }
    };
    loop.outcome = [](Copy&) {
      for (const Stored& row : live_rows(std::string(kSped) + "sf_fatf")) {
        EXPECT_EQ(row.text("FG_SYNC"), "S") << row.text("FCHAVENFE");
      }
      return purchase_test::invoice_tables(kSped);
    };
    loop.run(power_cut);
    if (hold != Hold::None) {
      EXPECT_GT(held, 0) << "no crash left an invoice to take back";
    }
  }

  int previous_wait = purchase::set_undo_lock_wait_ms(3000);
};

TEST_F(InvoiceCrash, KilledAtEveryWrite) { run(false); }
TEST_F(InvoiceCrash, PowerCutAtEveryWrite) { run(true); }
// A store application holds a product the undo restores, briefly: the
// undo's wait gets it.
TEST_F(InvoiceCrash, KilledWhileAProductIsHeldBriefly) { run(false, Hold::Brief, 8); }
// Held past the wait: the invoices wait for a later start.
TEST_F(InvoiceCrash, PowerCutWhileAProductIsHeldPastTheWait) {
  purchase::set_undo_lock_wait_ms(50);
  run(true, Hold::PastTheWait, 8);
}

}  // namespace
