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
#include "scenario_tables.h"
#include "stockroll/interrupted_work.h"
#include "stockroll/stockroll.h"
#include "support/cdx_integrity.h"
#include "support/program_crash_loop.h"
#include "support/process_state.h"
#include "support/temp_dir.h"

namespace {

using namespace scenario;
namespace fs = std::filesystem;

const Date kToday = Date::from_ymd(2024, 6, 18);
Date ago(int days) { return Date{kToday.jdn - days}; }

RowSpec mov(double pcod, const char* fges, const char* kind, double q, Date date) {
  return {{{"PCOD", Value(pcod)}, {"MFGES", Value(fges)}, {"MTIPOVEN", Value(kind)}, {"MQUANT", Value(q)},
           {"MDATA", Value(date)}, {"FNUMPED", Value(1)}}};
}
RowSpec prod(double pcod, double stock, Date registered) {
  return {{{"PCOD", Value(pcod)}, {"PEATUAL", Value(stock)}, {"PDATACAD", Value(registered)}}};
}
RowSpec balance(double pcod, int store, double stock) {
  return {{{"PCOD", Value(pcod)}, {"FLOJA", Value(store)}, {"PEATUAL", Value(stock)}, {"SE", Value(1)}}};
}

// The central with store 2: balances of which some change, some rows to add.
struct Central {
  testsupport::TempDir dir;
  std::string root = dir / "root";
  std::string work = dir / "work";

  void lay_out() {
    const std::string central = root + "/central/";
    const std::string l02 = root + "/l02/";
    for (const std::string& d : {work, central, l02}) testsupport::make_dirs(d);
    testsupport::write_file(work + "/vemo_getenv.ini", "[getenv]\r\nSYNC_DIRETORIO_DA_CENTRAL=\\central\\\r\n");
    make_table(central + "ve_sync.dbf", kRegistryFields, {{{{"FLOJA", Value(2)}, {"DIRETORIO", Value("\\l02\\")}}}});
    make_table(central + "se_prdlj.dbf", kPrdljFields,
               {balance(10, 2, 1), balance(20, 2, 2), balance(10, 3, 7), balance(30, 2, 3)});
    add_tag(central + "se_prdlj.dbf", "se_prdlj", "Str(pcod,6)+str(fLoja,4)");
    std::vector<RowSpec> products, lines;
    for (int p = 1; p <= 14; ++p) products.push_back(prod(p * 10, p, Date::from_ymd(2024, 1, p)));
    make_table(l02 + "se_prod.dbf", kProdFields, products);
    for (int p = 1; p <= 6; ++p) {
      lines.push_back(mov(p * 10, "E", "1", p + 3, ago(400 - p)));
      lines.push_back(mov(p * 10, "S", "V", p, ago(p * 40)));
    }
    make_table(l02 + "se_movnf.dbf", kMovFields, lines);
  }
  // Store tables as the transport left them, whatever the copy did to their times.
  void stamp_store_tables() const {
    set_mtime(root + "/l02/se_prod.dbf", 2024, 6, 18, 7, 42, 0);
    set_mtime(root + "/l02/se_movnf.dbf", 2024, 6, 18, 7, 46, 0);
  }
};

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
