// A stockroll run interrupted at every write it makes, by a kill or a power
// cut: the next run, which first finishes what the interrupted one left,
// leaves the balances an uninterrupted run leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/inifiles.h"
#include "platform/clock.h"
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
};

class StockrollCrash : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_fixed_now({2024, 6, 18, 8, 0, 5, 0}); }
  void TearDown() override {
    platform::clear_fixed_now();
    xbase::engine().close_all();
  }

  void run(bool power_cut) {
    Central original;
    original.lay_out();
    testsupport::ProgramCrashLoop<Copy> loop;
    loop.fresh = [&] {
      auto c = std::make_unique<Copy>();
      fs::copy(original.dir.path(), c->central.dir.path(), fs::copy_options::recursive);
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
    loop.recover = [](Copy&) {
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
      return out + testsupport::check_cdx_integrity(table);
    };
    loop.run(power_cut);
  }
};

TEST_F(StockrollCrash, KilledAtEveryWrite) { run(false); }
TEST_F(StockrollCrash, PowerCutAtEveryWrite) { run(true); }

}  // namespace
