// Times stockroll on a central with 10 stores: a full run, then a run in which
// nothing changed. Sizes per store: se_prod 100,000 products, se_movnf
// 1,000,000 lines; se_prdlj 1,000,000 rows. An optional argument divides all
// sizes (stockroll_bench 100 runs a hundredth of the load).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/io_report.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "stockroll/report_text.h"
#include "stockroll/stockroll.h"
#include "xbase/engine.h"

namespace {

using xbase::Date;
using xbase::Value;

constexpr int kStores = 10;

void make(const std::string& path, const std::vector<xbase::FieldDef>& fields) {
  xbase::engine().create_table(path, fields);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  // A missing, zero, negative or non-numeric argument gives 1, the full load, so the divisions
  // below never divide by zero.
  const long divisor = argc > 1 ? std::max(1L, std::atol(argv[1])) : 1;
  const long products = 100000 / divisor;
  const long lines = 1000000 / divisor;
  auto& e = xbase::engine();

  // A folder of its own, so that runs side by side do not meet.
  const std::filesystem::path base = platform::create_private_directory("stockroll-bench-");
  const std::string root = (base / "root").string();
  const std::string work = (base / "work").string();
  std::filesystem::create_directories(work);
  std::filesystem::create_directories(root + "/central");
  {
    // The setting names the central folder as a path from the drive root. The file goes into work,
    // which is the current directory during the runs.
    std::FILE* ini = std::fopen((work + "/vemo_getenv.ini").c_str(), "wb");
    std::fputs("[getenv]\r\nSYNC_DIRETORIO_DA_CENTRAL=\\central\\\r\n", ini);
    std::fclose(ini);
  }

  const auto t_build = std::chrono::steady_clock::now();
  // Record dates count back from today, so their ages are the same on whatever day the benchmark
  // runs.
  const Date today = stockroll::date_of(platform::now());
  make(root + "/central/ve_sync.dbf", {{"FLOJA", 'I', 4, 0}, {"DIRETORIO", 'C', 50, 0}, {"FDATAREF", '@', 8, 0}});
  xbase::WorkArea& reg = e.open(root + "/central/ve_sync.dbf", "reg", true);
  for (int s = 1; s <= kStores; ++s) {
    const std::string store_dir = root + "/lojas/l" + std::to_string(s);
    std::filesystem::create_directories(store_dir);
    reg.append_blank();
    reg.put("FLOJA", Value(s));
    // The same folder as store_dir, written as a path from the drive root, because DRIVE_ROOT
    // points to root during the runs.
    reg.put("DIRETORIO", Value("\\lojas\\l" + std::to_string(s) + "\\"));

    make(store_dir + "/se_prod.dbf", {{"PCOD", 'N', 6, 0}, {"PEATUAL", 'N', 12, 3}, {"PDATACAD", 'D', 8, 0}});
    xbase::WorkArea& prod = e.open(store_dir + "/se_prod.dbf", "prod", true);
    for (long p = 1; p <= products; ++p) {
      prod.append_blank();
      prod.put("PCOD", Value(static_cast<double>(p)));
      // Stocks run from 0 to 499 and differ between stores: product 1 has 8 in store 1 and 9 in
      // store 2.
      prod.put("PEATUAL", Value(static_cast<double>((p * 7 + s) % 500)));
      prod.put("PDATACAD", Value(Date{today.jdn - static_cast<int>(p % 700)}));
    }
    e.close("prod");

    make(store_dir + "/se_movnf.dbf", {{"PCOD", 'N', 6, 0}, {"MFGES", 'C', 1, 0}, {"MTIPOVEN", 'C', 1, 0},
                                       {"MQUANT", 'N', 12, 3}, {"MDATA", 'D', 8, 0}, {"MCODFORC", 'N', 6, 0},
                                       {"MFNUM", 'N', 10, 0}, {"FNUMPED", 'N', 12, 0}});
    xbase::WorkArea& mov = e.open(store_dir + "/se_movnf.dbf", "mov", true);
    // The lines take these kinds in turn; the 8 in the index below is the length of this text and
    // has to change with it.
    static const char* kinds = "V1V1VB6C";
    for (long n = 0; n < lines; ++n) {
      mov.append_blank();
      mov.put("PCOD", Value(static_cast<double>(1 + (n * 7919) % products)));
      mov.put("MFGES", Value(n % 3 == 0 ? "E" : "S"));
      mov.put("MTIPOVEN", Value(std::string(1, kinds[n % 8])));
      mov.put("MQUANT", Value(static_cast<double>(1 + n % 9)));
      mov.put("MDATA", Value(Date{today.jdn - static_cast<int>(n % 400)}));
      mov.put("MCODFORC", Value(static_cast<double>(n % 10)));
      mov.put("MFNUM", Value(static_cast<double>(n + 1)));
      mov.put("FNUMPED", Value(static_cast<double>(n % 50)));
    }
    e.close("mov");
  }
  e.close("reg");

  const std::string prdlj = root + "/central/se_prdlj.dbf";
  make(prdlj, {{"PCOD", 'N', 6, 0},      {"FLOJA", 'N', 4, 0},     {"PEATUAL", 'N', 12, 3}, {"PDATACAD", 'D', 8, 0},
               {"PDATACOMP", 'D', 8, 0}, {"FDATAREF", '@', 8, 0}, {"SE", 'N', 12, 3},      {"SS", 'N', 12, 3},
               {"SEBAL", 'N', 12, 3},    {"SSBAL", 'N', 12, 3},   {"SETF", 'N', 12, 3},    {"SSTF", 'N', 12, 3},
               {"SST1", 'N', 12, 3},     {"SST2", 'N', 12, 3},    {"SST3", 'N', 12, 3},    {"SST4", 'N', 12, 3},
               {"SST5", 'N', 12, 3},     {"TENDENCIA", 'C', 1, 0}});
  xbase::WorkArea& bal = e.open(prdlj, "bal", true);
  for (int s = 1; s <= kStores; ++s) {
    for (long p = 1; p <= products; ++p) {
      // Just the two key fields are filled, so the full run starts from blank balances.
      bal.append_blank();
      bal.put("PCOD", Value(static_cast<double>(p)));
      bal.put("FLOJA", Value(s));
    }
  }
  // The fixed widths of 6 and 4 keep the keys in numeric order, by product and then by store.
  bal.create_tag("se_prdlj", "Str(pcod,6)+str(fLoja,4)");
  e.close("bal");
  std::fprintf(stderr, "built the tables in %.1f s\n", seconds_since(t_build));

  // Set only now because the tables above were built by their real paths under root, whereas the
  // runs use paths from the drive root.
  platform::set_environment_variable("DRIVE_ROOT", root);
  std::filesystem::current_path(work);
  const double store_rows = static_cast<double>(kStores) * (products + lines);
  // Worked out, not measured: the whole balance table is counted once per store, 10 x 1,000,000
  // rows at full size.
  const double balance_rows = static_cast<double>(kStores) * kStores * products;
  // The order matters: nothing touches the tables between the two passes, so the second one finds
  // them as the first left them.
  for (const char* what : {"full run", "nothing changed"}) {
    const platform::IoCounters io = platform::io_counters();
    const auto t0 = std::chrono::steady_clock::now();
    stockroll::MAIN();
    const double s = seconds_since(t0);
    std::fprintf(stderr, "\n%s: %.2f s, %.0f store rows/s, %.0f balance rows walked/s, %s (per store row)\n",
                 what, s, store_rows / s, balance_rows / s, bench::calls_per_record(io, store_rows).c_str());
  }
  // The peak covers the whole process, so building the tables counts towards it too.
  std::fprintf(stderr, "peak resident memory %.0f MB\n", bench::peak_rss_mb());
  // The current directory lies inside base, so the process moves out before the folder is removed.
  std::filesystem::current_path(base.parent_path());
  std::filesystem::remove_all(base);
  return 0;
}
