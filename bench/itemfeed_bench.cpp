// Table replication of a generated store: received se_prod of 100,000
// products, se_prdlj of 1,000,000 rows (100,000 products x 10 stores) and the
// nine other received tables of 10,000 rows each, into empty live and SPED
// directories. Measures the first run of the day, a run where every stamp
// changed but no record did, and a run with 1% of the records changed.
//
// Usage: itemfeed_bench [scale] [tagged]   (scale 1 = the sizes above; 0.1 = a
// tenth). With "tagged", se_prdlj holds 4 stores' rows (400,000 at scale 1)
// and the live copy starts with every row, older FDATAREF values and a
// timestamp tag on FDATAREF, so the first run moves every key of that tag;
// the lines "erro sincronizando" the runs logged are counted.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/io_report.h"
#include "common/run_date.h"
#include "itemfeed/table_replication.h"
#include "itemfeed/tables.h"
#include "output/output.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "xbase/engine.h"

namespace fs = std::filesystem;
using xbase::FieldDef;
using xbase::Value;

namespace {

const std::vector<FieldDef> PROD = {{"PCOD", 'N', 6, 0},     {"PNOME", 'C', 40, 0},    {"PEATUAL", 'N', 12, 3},
                                    {"PEATBAL", 'N', 12, 3}, {"PEAT_INF", 'N', 12, 3}, {"PDATABAL", 'D', 8, 0},
                                    {"PDATACAD", 'D', 8, 0}, {"PFGLPRE", 'C', 1, 0},   {"PVLUVENDA", 'N', 12, 2},
                                    {"PDATAALTER", 'D', 8, 0}, {"PVND002", 'N', 12, 2}};
const std::vector<FieldDef> PRDLJ = {{"PCOD", 'N', 6, 0},   {"FLOJA", 'N', 4, 0},      {"PEATUAL", 'N', 12, 3},
                                     {"PDATACAD", 'D', 8, 0}, {"PDATACOMP", 'D', 8, 0}, {"FDATAREF", '@', 8, 0},
                                     {"SE", 'N', 12, 3},     {"SS", 'N', 12, 3},        {"SEBAL", 'N', 12, 3},
                                     {"SSBAL", 'N', 12, 3},  {"SETF", 'N', 12, 3},      {"SSTF", 'N', 12, 3}};
const std::vector<FieldDef> MOVNF = {{"PCOD", 'N', 6, 0}, {"MFGES", 'C', 1, 0}, {"MTIPOVEN", 'C', 1, 0},
                                     {"MQUANT", 'N', 12, 3}, {"MDATA", 'D', 8, 0}};
const std::vector<FieldDef> OTHER = {{"CODIGO", 'N', 8, 0}, {"NOME", 'C', 30, 0}, {"VALOR", 'N', 12, 2}};

using RowFn = std::vector<Value> (*)(long);

long g_stores = 10;       // balance rows per product
int g_ref_days_back = 0;  // FDATAREF of generated balances, days before the received ones

std::vector<Value> prod_row(long i) {
  const xbase::Date d = xbase::Date::from_ymd(2024, 1, 1 + static_cast<int>(i % 28));
  return {Value(static_cast<double>(i + 1)), Value("PRODUTO " + std::to_string(i + 1)), Value(10.0), Value(1.0),
          Value(2.0), Value(d), Value(d), Value(i % 3 == 0 ? "N" : "S"), Value(9.99 + i % 50), Value(d),
          Value(i % 2 ? 10.5 : 0.0)};
}
std::vector<Value> prdlj_row(long i) {
  const xbase::Date d = xbase::Date::from_ymd(2024, 2, 1 + static_cast<int>(i % 28));
  const auto ms = static_cast<std::int32_t>((i * 7919) % 86400000);
  const xbase::Timestamp ref = g_ref_days_back == 0 ? xbase::Timestamp{d.jdn, 3600000}
                                                    : xbase::Timestamp{d.jdn - g_ref_days_back, ms};
  return {Value(static_cast<double>(i / g_stores + 1)), Value(static_cast<double>(i % g_stores + 1)), Value(5.0),
          Value(d), Value(d), Value(ref), Value(1.0), Value(2.0), Value(0.0), Value(0.0), Value(0.0), Value(0.0)};
}
std::vector<Value> movnf_row(long i) {
  return {Value(static_cast<double>(i / 2 + 1)), Value(i % 2 ? "S" : "E"), Value("1"), Value(3.0),
          Value(xbase::Date::from_ymd(2024, 3, 1 + static_cast<int>(i % 28)))};
}
std::vector<Value> other_row(long i) {
  return {Value(static_cast<double>(i + 1)), Value("LINHA " + std::to_string(i + 1)), Value(1.25 * (i % 100))};
}

void make_table(const std::string& path, const std::vector<FieldDef>& fields, long rows, RowFn row,
                const char* tag = nullptr, const char* key = nullptr) {
  auto& engine = xbase::engine();
  engine.create_table(path, fields);
  xbase::WorkArea& area = engine.open(path, "gen", true);
  if (tag != nullptr) area.create_tag(tag, key);
  for (long i = 0; i < rows; ++i) {
    area.append_blank();
    const std::vector<Value> values = row(i);
    for (std::size_t f = 0; f < values.size(); ++f) area.put(f, values[f]);
  }
  engine.close("gen");
}

// Changes every 100th record of a received table and moves its file time on.
long change_one_percent(const std::string& path, const char* field) {
  auto& engine = xbase::engine();
  xbase::WorkArea& area = engine.open(path, "chg", true);
  long changed = 0;
  for (std::uint32_t n = 1; n <= area.rec_count(); n += 100, ++changed) {
    area.go_to(n);
    area.put(field, Value(area.get(field).num() + 1));
  }
  engine.close("chg");
  return changed;
}

void touch_all(const std::string& rec, int minutes) {
  for (std::string_view t : itemfeed::RECEIVED_TABLES) {
    const std::string p = rec + "/" + std::string(t) + ".dbf";
    fs::last_write_time(p, fs::last_write_time(p) + std::chrono::minutes(minutes));
  }
}

// Lines of the program log that report a table left unsynchronised.
long sync_errors_logged() {
  std::ifstream log(platform::executable_path() + ".log");
  long n = 0;
  for (std::string line; std::getline(log, line);)
    if (line.find("erro sincronizando") != std::string::npos) ++n;
  return n;
}

// Times one replication run; `calls` takes the file calls it made per record.
double timed_run(double records, std::string& calls) {
  const platform::IoCounters io = platform::io_counters();
  const auto start = std::chrono::steady_clock::now();
  itemfeed::REPLICATABELAS();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  calls = bench::calls_per_record(io, records);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  const bool tagged = argc > 2 && std::string(argv[2]) == "tagged";
  if (tagged) g_stores = 4;
  const long products = static_cast<long>(100000 * scale);
  const long balances = products * g_stores;
  const long others = static_cast<long>(10000 * scale);

  const fs::path root = fs::temp_directory_path() / ("itemfeed_bench_" + std::to_string(platform::current_process_id()));
  const std::string drive = (root / "drive").string(), work = (root / "work").string();
  const std::string live = drive + "/vovozi", sped = drive + "/vadod_ared", rec = work + "/ftp/rec";
  for (const std::string& d : {live, sped, rec}) fs::create_directories(d);
  std::ofstream(work + "/vemo_getenv.ini") << "[getenv]\r\nLOJA=2\r\n";

  std::fprintf(stderr, "generating the store in %s ...\n", root.string().c_str());
  make_table(rec + "/se_prod.dbf", PROD, products, prod_row);
  make_table(rec + "/se_prdlj.dbf", PRDLJ, balances, prdlj_row);
  long received_records = products + balances;
  for (std::string_view t : itemfeed::RECEIVED_TABLES) {
    if (t == "se_prod" || t == "se_prdlj") continue;
    make_table(rec + "/" + std::string(t) + ".dbf", OTHER, others, other_row);
    received_records += others;
  }
  for (const std::string& dir : {live, sped}) {
    make_table(dir + "/se_prod.dbf", PROD, 0, prod_row, "seip_c", "pcod");
    if (tagged && dir == live) {
      g_ref_days_back = 30;
      make_table(dir + "/se_prdlj.dbf", PRDLJ, balances, prdlj_row);
      g_ref_days_back = 0;
      xbase::WorkArea& area = xbase::engine().open(dir + "/se_prdlj.dbf", "gen", true);
      area.create_tag("FDATAREF", "FDATAREF");
      xbase::engine().close("gen");
    } else {
      make_table(dir + "/se_prdlj.dbf", PRDLJ, 0, prdlj_row);
    }
    make_table(dir + "/se_movnf.dbf", MOVNF, products * 2, movnf_row, "seim_c", "Str(pcod,6)+DTOS(mdata)");
    for (std::string_view t : itemfeed::RECEIVED_TABLES) {
      if (t == "se_prod" || t == "se_prdlj") continue;
      make_table(dir + "/" + std::string(itemfeed::destination_table(t)) + ".dbf", OTHER, 0, other_row);
    }
  }

  // Run in the store's working directory, its drive rooted in the temp dir.
  platform::set_environment_variable("DRIVE_ROOT", drive);
  fs::current_path(work);
  const platform::LocalDateTime now = platform::now();
  SET_S_DATUAL(xbase::Date::from_ymd(now.year, now.month, now.day));
  xbase::engine().set_exclusive_default(false);
  // Records tested per run: se_prdlj goes into the live directory only.
  const long tested = 2 * received_records - balances;

  const long errors_before = sync_errors_logged();
  std::string first_calls, unchanged_calls, one_percent_calls;
  const double first = timed_run(static_cast<double>(tested), first_calls);
  touch_all(rec, 2);
  const double unchanged = timed_run(static_cast<double>(tested), unchanged_calls);
  // Table paths are the system's texts now that the drive root is set.
  const std::string received = "ftp\\rec\\";
  long changed = change_one_percent(received + "se_prod.dbf", "PVLUVENDA") +
                 change_one_percent(received + "se_prdlj.dbf", "PEATUAL");
  for (std::string_view t : itemfeed::RECEIVED_TABLES) {
    if (t != "se_prod" && t != "se_prdlj") changed += change_one_percent(received + std::string(t) + ".dbf", "VALOR");
  }
  touch_all(rec, 4);
  const double one_percent = timed_run(static_cast<double>(tested), one_percent_calls);

  std::printf("\n\nrecords tested per run: %ld (received %ld; %ld changed in the last run)\n", tested,
              received_records, changed);
  std::printf("first run of the day (every record written): %10.0f records/s (%.2f s), %s\n", tested / first, first,
              first_calls.c_str());
  std::printf("every stamp changed, no record changed:     %10.0f records/s (%.2f s), %s\n", tested / unchanged,
              unchanged, unchanged_calls.c_str());
  std::printf("1%% of the records changed:                  %10.0f records/s (%.2f s), %s\n",
              tested / one_percent, one_percent, one_percent_calls.c_str());
  std::printf("peak resident memory %.0f MB\n", bench::peak_rss_mb());
  const long errors = sync_errors_logged() - errors_before;
  std::printf("lines \"erro sincronizando\" logged by the runs: %ld\n", errors);
  fs::current_path(root.parent_path());
  fs::remove_all(root);
  return errors == 0 ? 0 : 1;  // the smoke run fails on a logged error
}
