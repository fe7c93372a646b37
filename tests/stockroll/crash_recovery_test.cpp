// A stockroll run interrupted at every write it makes, by a kill or a power
// cut: the next run, which first finishes what the interrupted one left,
// leaves the balances an uninterrupted run leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/inifiles.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "central_scene.h"
#include "stockroll/interrupted_work.h"
#include "stockroll/stockroll.h"
#include "support/cdx_integrity.h"
#include "support/program_crash_loop.h"
#include "support/process_state.h"
#include "support/temp_dir.h"

namespace {

using namespace scenario;
namespace fs = std::filesystem;

struct Copy {
  Central central;
  std::unique_ptr<testsupport::ScopedEnv> drive;
  std::unique_ptr<testsupport::ScopedCwd> cwd;
  std::vector<std::string> added;  // tables another program added a row to
};

// What the central holds before the run.
enum class Start {
  tagged,          // se_prdlj's index holds its tag
  untagged,        // its index lacks the tag: the run adds it on open
  without_tables,  // neither the registry nor the processing log exist yet
};

// The store another program writes in the central's own tables.
constexpr int kOtherStore = 99;

// Between the crash and the next start, another program adds a row to the
// registry and to the processing log, where they can be opened.
void other_program_adds_rows(Copy& c) {
  for (const char* table : {"ve_sync", "sync_log"}) {
    const std::string path = std::string("\\central\\") + table + ".dbf";
    if (!platform::exists(path)) continue;
    try {
      xbase::WorkArea& area = xbase::engine().open(path, "_other", false);
      area.append_blank();
      area.put("FLOJA", Value(kOtherStore));
      xbase::engine().close("_other");
      c.added.push_back(path);
    } catch (const std::exception&) {
      xbase::engine().close_all();  // left unreadable by the crash
    }
  }
}

// Rows another program added that are no longer there.
std::string lost_rows(const Copy& c) {
  std::string out;
  for (const std::string& path : c.added) {
    bool kept = false;
    if (platform::exists(path)) {
      xbase::WorkArea& area = xbase::engine().open(path, "_other", false);
      for (area.go_top(); !area.eof() && !kept; area.skip()) kept = area.get("FLOJA").num() == kOtherStore && !area.deleted();
      xbase::engine().close("_other");
    }
    if (!kept) out += "lost the row added to " + path + "\n";
  }
  return out;
}

// The store tables whose checks sync_log shows finished, with the records
// counted: every pass begun is finished, by the run or by the one after.
std::string finished_checks() {
  const std::string path = "\\central\\sync_log.dbf";
  if (!platform::exists(path)) return "no sync_log\n";
  std::set<std::string> rows;
  xbase::WorkArea& log = xbase::engine().open(path, "_log", false);
  for (log.go_top(); !log.eof(); log.skip()) {
    if (log.deleted() || log.get("FLOJA").num() == kOtherStore || log.get("DATAFECH").timestamp().empty()) continue;
    rows.insert(number_text(log.get("FLOJA").num()) + " " + log.get("TABELA").text() + " " +
                number_text(log.get("REGISTROS").num()));
  }
  xbase::engine().close("_log");
  std::string out;
  for (const std::string& r : rows) out += "finished " + r + "\n";
  return out;
}

class StockrollCrash : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_fixed_now({2024, 6, 18, 8, 0, 5, 0}); }
  void TearDown() override {
    platform::clear_fixed_now();
    xbase::engine().close_all();
  }

  void run(bool power_cut, Start start = Start::tagged) {
    Central original;
    original.lay_out();
    const std::string central = original.root + "/central/";
    if (start == Start::untagged) {
      fs::remove(central + "se_prdlj.cdx");
      add_tag(central + "se_prdlj.dbf", "floja", "str(fLoja,4)");
    } else if (start == Start::without_tables) {
      // The registry made by the run names the central alone, whose own
      // store tables are then checked.
      fs::remove(central + "ve_sync.dbf");
      for (const char* t : {"se_prod.dbf", "se_movnf.dbf"}) fs::copy_file(original.root + "/l02/" + t, central + t);
    }
    testsupport::ProgramCrashLoop<Copy> loop;
    loop.fresh = [&] {
      auto c = std::make_unique<Copy>();
      testsupport::copy_tree(original.dir.path(), c->central.dir.path());
      c->central.stamp_store_tables();
      c->drive = std::make_unique<testsupport::ScopedEnv>("DRIVE_ROOT", c->central.root.c_str());
      c->cwd = std::make_unique<testsupport::ScopedCwd>(c->central.work);
      common::forget_settings();
      return c;
    };
    loop.journal = [](Copy& c) { return c.central.dir / "stockroll.journal"; };
    loop.job = [](Copy&) {
      testsupport::CaptureOutput quiet;
      stockroll::MAIN();
    };
    loop.recover = [](Copy& c) {
      other_program_adds_rows(c);
      testsupport::CaptureOutput quiet;
      stockroll::finish_interrupted_work();
    };
    loop.outcome = [power_cut](Copy& c) {
      xbase::engine().close_all();
      const std::string table = c.central.root + "/central/se_prdlj.dbf";
      std::vector<std::string> rows = balance_rows("\\central\\se_prdlj.dbf");
      if (power_cut) {
        // A balance appended after one a power cut lost stands after the
        // record never written, which holds no product.
        std::erase_if(rows, [](const std::string& r) { return r.starts_with("0/0 "); });
        std::sort(rows.begin(), rows.end());
      }
      std::string out;
      for (const std::string& r : rows) out += r + "\n";
      return out + testsupport::check_cdx_integrity(table) + finished_checks() + lost_rows(c);
    };
    loop.run(power_cut);
  }
};

TEST_F(StockrollCrash, KilledAtEveryWrite) { run(false); }
TEST_F(StockrollCrash, PowerCutAtEveryWrite) { run(true); }
// The tag added to the balances' index when they are opened.
TEST_F(StockrollCrash, KilledAtEveryWriteOfATagAddedOnOpen) { run(false, Start::untagged); }
TEST_F(StockrollCrash, PowerCutAtEveryWriteOfATagAddedOnOpen) { run(true, Start::untagged); }
// The creation of the registry and of the processing log.
TEST_F(StockrollCrash, KilledAtEveryWriteOfTheTablesCreation) { run(false, Start::without_tables); }
TEST_F(StockrollCrash, PowerCutAtEveryWriteOfTheTablesCreation) { run(true, Start::without_tables); }

}  // namespace
