// stockroll on a generated central, killed with SIGKILL at seeded random
// moments of its run and then run again: the balances end as one
// uninterrupted run leaves them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "scenario_tables.h"
#include "support/cdx_integrity.h"
#include "support/kill_program.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using namespace scenario;
namespace fs = std::filesystem;

const Date kToday = Date::from_ymd(2024, 6, 18);

// Two stores; balances for part of their products, the rest to be added.
void generate(const std::string& root) {
  const std::string central = root + "/central/";
  testsupport::make_dirs(root + "/work");
  testsupport::make_dirs(central);
  testsupport::write_file(root + "/work/vemo_getenv.ini", "[getenv]\r\nSYNC_DIRETORIO_DA_CENTRAL=\\central\\\r\n");
  std::vector<RowSpec> stores, balances;
  for (int store = 2; store <= 3; ++store) {
    const std::string dir = root + "/l0" + std::to_string(store) + "/";
    testsupport::make_dirs(dir);
    stores.push_back({{{"FLOJA", Value(store)}, {"DIRETORIO", Value("\\l0" + std::to_string(store) + "\\")}}});
    std::vector<RowSpec> products, lines;
    for (int p = 1; p <= 1500; ++p) {
      products.push_back({{{"PCOD", Value(p)}, {"PEATUAL", Value(p % 17)}, {"PDATACAD", Value(Date{kToday.jdn - p})}}});
      if (p % 3 == 0) balances.push_back({{{"PCOD", Value(p)}, {"FLOJA", Value(store)}, {"PEATUAL", Value(1)}}});
      for (int k = 0; k < 2; ++k) {
        lines.push_back({{{"PCOD", Value(p)}, {"MFGES", Value(k == 0 ? "E" : "S")}, {"MTIPOVEN", Value("1")},
                          {"MQUANT", Value(p % 7 + k)}, {"MDATA", Value(Date{kToday.jdn - (p * 7 + k * 50) % 500})},
                          {"FNUMPED", Value(p)}}});
      }
    }
    make_table(dir + "se_prod.dbf", kProdFields, products);
    make_table(dir + "se_movnf.dbf", kMovFields, lines);
  }
  make_table(central + "ve_sync.dbf", kRegistryFields, stores);
  make_table(central + "se_prdlj.dbf", kPrdljFields, balances);
  add_tag(central + "se_prdlj.dbf", "se_prdlj", "Str(pcod,6)+str(fLoja,4)");
}

void stamp_store_tables(const std::string& root) {
  for (const char* store : {"/l02/", "/l03/"}) {
    set_mtime(root + store + "se_prod.dbf", 2024, 6, 18, 7, 42, 0);
    set_mtime(root + store + "se_movnf.dbf", 2024, 6, 18, 7, 46, 0);
  }
}

std::string outcome(const std::string& root) {
  const std::string table = root + "/central/se_prdlj.dbf";
  std::string out;
  for (const std::string& row : balance_rows(table)) out += row + "\n";
  return out + testsupport::check_cdx_integrity(table);
}

TEST(StockrollKilled, RunAgainLeavesWhatOneUninterruptedRunLeaves) {
  testsupport::TempDir original;
  generate(original.path());
  // A private copy of the program: its journal and log are this test's own.
  fs::copy_file(STOCKROLL_BIN, original / "stockroll");
  auto env = [](const testsupport::TempDir& d) {
    return std::map<std::string, std::string>{{"DRIVE_ROOT", d.path()}, {"FIXED_NOW", "2024-06-18 08:00:05"}};
  };
  auto copy = [&](const testsupport::TempDir& d) {
    fs::copy(original.path(), d.path(), fs::copy_options::recursive);
    stamp_store_tables(d.path());
  };

  testsupport::TempDir whole;
  copy(whole);
  const auto t0 = std::chrono::steady_clock::now();
  const auto uninterrupted = testsupport::run_program(whole / "stockroll", whole / "work", env(whole));
  const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  ASSERT_EQ(uninterrupted.exit_code, 0) << uninterrupted.err;
  const std::string expected = outcome(whole.path());

  std::mt19937 rng(20260613);
  std::uniform_int_distribution<long> moment(0, duration.count());
  int killed = 0;
  for (int trial = 0; trial < 6; ++trial) {
    testsupport::TempDir d;
    copy(d);
    const std::chrono::microseconds at(moment(rng));
    if (testsupport::run_program_killed_after(d / "stockroll", d / "work", env(d), at)) ++killed;
    const auto again = testsupport::run_program(d / "stockroll", d / "work", env(d));
    ASSERT_EQ(again.exit_code, 0) << again.err;
    const std::string got = outcome(d.path());
    EXPECT_EQ(got, expected) << "killed after " << at.count() << " us of " << duration.count();
    if (got != expected) break;
  }
  EXPECT_GT(killed, 0);
}

}  // namespace
