// Table engine benchmark: appends, index tag builds and seeks, scans and
// shared update/append cycles (with both tags maintained, and the system
// calls they make per record) and recovery of the whole table, on a
// product-like table. Usage: engine_bench [N] [index] (default 1,000,000
// records; with "index", only the appends, the tag builds and the seeks run).
// Works in a private temporary folder, or in the current folder (leaving its
// files there) when KEEP_BENCH_FILES is set.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/io_report.h"
#include "itemfeed/record_digest.h"
#include "itemfeed/record_values.h"
#include "platform/file.h"
#include "platform/io_counters.h"
#include "xbase/engine.h"
#include "xbase/recovery.h"

namespace {

using Clock = std::chrono::steady_clock;

class Timer {
 public:
  explicit Timer(const char* name, long n)
      : name_(name), n_(n), calls_(platform::io_counters()), start_(Clock::now()) {}
  ~Timer() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    std::printf("%s %ld %lld milliseconds, %s\n", name_, n_, static_cast<long long>(ms),
                bench::calls_per_record(calls_, static_cast<double>(n_)).c_str());
    std::fflush(stdout);
  }

 private:
  const char* name_;
  long n_;
  platform::IoCounters calls_;
  Clock::time_point start_;
};

std::string right(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  const bool index_only = argc > 2 && std::string(argv[2]) == "index";
  const bool keep = std::getenv("KEEP_BENCH_FILES") != nullptr;
  const std::string dir = keep ? std::string(".") : platform::create_private_directory("engine-bench-");
  const std::string path = dir + "/bench_prod.dbf";
  xbase::Engine& eng = xbase::engine();
  try {
    eng.create_table(path, {{"PCOD", 'N', 6, 0}, {"FLOJA", 'N', 4, 0}, {"PDESC", 'C', 40, 0},
                            {"PEATUAL", 'N', 12, 3}, {"PDATA", 'D', 8, 0}, {"PVAL", 'N', 12, 2}});
    const xbase::Date base = xbase::Date::from_ymd(2024, 1, 1);
    {
      xbase::WorkArea& a = eng.open(path, "P", true);
      Timer t("append_exclusive_noindex", n);
      for (long i = 1; i <= n; ++i) {
        a.append_blank();
        a.put(std::size_t{0}, xbase::Value(static_cast<double>((i * 7919 % 999983) % 1000000)));
        a.put(1, xbase::Value(static_cast<double>(i % 10 + 1)));
        a.put(2, xbase::Value("PRODUTO " + right(std::to_string(i), 10)));
        a.put(3, xbase::Value(static_cast<double>(i) / 7));
        a.put(4, xbase::Value(xbase::Date{base.jdn + static_cast<std::int32_t>(i % 365)}));
        a.put(5, xbase::Value(static_cast<double>(i % 1000) + 0.99));
      }
      a.commit();
    }
    eng.close_all();
    {
      // Index tags over the table; both stay open (and are maintained) in
      // every operation below.
      xbase::WorkArea& a = eng.open(path, "P", true);
      {
        Timer t("build_tag_str_concat", n);
        a.create_tag("PCODLJ", "Str(PCOD,6)+Str(FLOJA,4)");
      }
      {
        Timer t("build_tag_char40", n);
        a.create_tag("PDESC", "PDESC");
      }
      a.set_order("PCODLJ");
      long found = 0;
      {
        Timer t("seek_random", n);
        for (long i = 1; i <= n; ++i)
          if (a.seek(xbase::Value(right(std::to_string((i * 104729 % 999983) % 1000000), 6)))) ++found;
      }
      std::printf("seek_random found %ld of %ld\n", found, n);
      a.set_order("");
    }
    eng.close_all();
    if (index_only) {
      if (!keep) platform::remove_directory_tree(dir);
      return 0;
    }
    {
      xbase::WorkArea& a = eng.open(path, "P", true);
      Timer t("scan_plain", n);
      double sum = 0;
      for (a.go_top(); !a.eof(); a.skip()) sum += a.get(std::size_t{0}).num();
      if (sum < 0) std::printf("?\n");
    }
    {
      // The record-change test's work: the record rendered as a record map
      // and its digest, as table replication computes them.
      Timer t("scan_digest", n);
      xbase::WorkArea& a = eng.select("P");
      const itemfeed::RecordLayout layout = itemfeed::RecordLayout::of(a);
      itemfeed::RecordValues row(layout);
      itemfeed::RecordDigester digester;
      unsigned sum = 0;
      for (a.go_top(); !a.eof(); a.skip()) sum += digester.digest(row.read(a), a.deleted())[0];
      if (sum == 0 && n > 0) std::printf("?\n");
    }
    eng.close_all();
    const long cycles = n < 200000 ? n : 200000;
    {
      xbase::WorkArea& a = eng.open(path, "P", false);
      Timer t("shared_update_commit", cycles);
      const long count = a.rec_count();
      for (long i = 1; i <= cycles && count > 0; ++i) {
        a.go_to(static_cast<std::uint32_t>(i * 7 % count + 1));
        if (!a.lock_record()) continue;
        a.put(3, xbase::Value(a.get(3).num() + 1));
        a.put(2, xbase::Value("ALTERADO " + right(std::to_string(i), 10)));
        a.commit();
        a.unlock_all();
      }
    }
    {
      xbase::WorkArea& a = eng.select("P");
      Timer t("shared_append_commit", cycles);
      for (long i = 1; i <= cycles; ++i) {
        if (!a.append_blank()) continue;
        a.put(std::size_t{0}, xbase::Value(static_cast<double>(i % 1000000)));
        a.commit();
        a.unlock_all();
      }
    }
    eng.close_all();
    {
      Timer t("recover_table", n + cycles);
      const xbase::RecoveryResult r = xbase::recover_table(path);
      if (r.changed()) std::printf("recover_table found a sound table damaged\n");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    if (!keep) platform::remove_directory_tree(dir);
    return 1;
  }
  if (!keep) platform::remove_directory_tree(dir);
  std::printf("peak resident memory %.0f MB\n", bench::peak_rss_mb());
  return 0;
}
