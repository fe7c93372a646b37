// itemfeed on a generated store, killed with SIGKILL at seeded random moments
// of its run and then run again: the store's tables, record digests and
// change stamps end as one uninterrupted run leaves them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "replication_scene.h"
#include "support/kill_program.h"

namespace {

namespace fs = std::filesystem;
using scene::Row;
using xbase::Value;

// Products, flags unchanged at the store (a merge done twice gives what one
// gives), some new to the store; balances of three stores.
void generate(scene::Store& s) {
  std::vector<Row> received, store;
  for (int p = 1; p <= 1500; ++p) {
    const Row r{{Value(p), Value("PRODUTO " + std::to_string(p)), Value(9.0), Value(8.0), Value(7.0),
                 Value(scene::ymd(2024, 1, 1)), Value(scene::ymd(2019, 1, 1)), Value("S"), Value(p % 50 + 1.5),
                 Value(scene::ymd(2024, 5, 1)), Value(0.0)},
                p % 97 == 0};
    received.push_back(r);
    if (p % 5 != 0) {
      store.push_back(Row{{Value(p), Value("LOJA"), Value(p % 13), Value(1.0), Value(2.0), Value(scene::ymd(2023, 1, 1)),
                           Value(scene::ymd(2020, 1, 1)), Value("S"), Value(3.0), Value(scene::ymd(2023, 1, 1)),
                           Value("KEEP")}});
    }
  }
  scene::make_table(s.rec + "/se_prod.dbf", scene::prod_fields(true), received);
  std::vector<Row> balances;
  for (int p = 1; p <= 1000; ++p) {
    for (int store_number = 1; store_number <= 3; ++store_number) {
      balances.push_back(scene::balance(p, store_number, scene::ymd(2024, 3, 1), scene::ymd(2024, 3, p % 28 + 1)));
    }
  }
  scene::make_table(s.rec + "/se_prdlj.dbf", scene::prdlj_fields(), balances);
  for (const std::string& dir : {s.live, s.sped}) {
    scene::make_table(dir + "/se_prod.dbf", scene::prod_fields(false), store, "seip_c", "pcod");
  }
}

// Every table of both data directories, the digest tables and the stamps.
std::string outcome(const std::string& root) {
  std::string out;
  for (const std::string dir : {"/drive/vovozi", "/drive/vadod_ared", "/work/ftp/rec"}) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(root + dir)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      const std::string ext = f.extension().string();
      if ((dir != "/work/ftp/rec" && ext == ".dbf") || ext == ".hash") {
        out += f.filename().string() + ":\n";
        for (const std::string& row : scene::rows_of(f.string())) out += row + "\n";
        fs::path cdx = f;
        if (fs::exists(cdx.replace_extension(".cdx"))) out += testsupport::check_cdx_integrity(f.string());
      } else if (ext == ".sync") {
        out += f.filename().string() + "\n";
      }
    }
  }
  return out;
}

TEST(ItemfeedKilled, RunAgainLeavesWhatOneUninterruptedRunLeaves) {
  testsupport::TempDir original;
  {
    scene::Store s;
    generate(s);
    fs::copy(s.root.path(), original.path(), fs::copy_options::recursive);
  }
  // A private copy of the program: its journal and log are this test's own.
  fs::copy_file(ITEMFEED_BIN, original / "itemfeed");
  const std::string now = scene::today() + " 10:00:00";
  auto env = [&](const testsupport::TempDir& d) {
    return std::map<std::string, std::string>{{"DRIVE_ROOT", d / "drive"}, {"FIXED_NOW", now}};
  };

  testsupport::TempDir whole;
  fs::copy(original.path(), whole.path(), fs::copy_options::recursive);
  const auto t0 = std::chrono::steady_clock::now();
  const auto uninterrupted = testsupport::run_program(whole / "itemfeed", whole / "work", env(whole));
  const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  ASSERT_EQ(uninterrupted.exit_code, 0) << uninterrupted.err;
  const std::string expected = outcome(whole.path());

  std::mt19937 rng(20260612);
  std::uniform_int_distribution<long> moment(0, duration.count());
  int killed = 0;
  for (int trial = 0; trial < 6; ++trial) {
    testsupport::TempDir d;
    fs::copy(original.path(), d.path(), fs::copy_options::recursive);
    const std::chrono::microseconds at(moment(rng));
    if (testsupport::run_program_killed_after(d / "itemfeed", d / "work", env(d), at)) ++killed;
    const auto again = testsupport::run_program(d / "itemfeed", d / "work", env(d));
    ASSERT_EQ(again.exit_code, 0) << again.err;
    const std::string got = outcome(d.path());
    EXPECT_EQ(got, expected) << "killed after " << at.count() << " us of " << duration.count();
    if (got != expected) break;
  }
  EXPECT_GT(killed, 0);
}

}  // namespace
