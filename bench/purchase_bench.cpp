// Purchase replication benchmark: the central sends 20,000 invoices of this
// store (2,000 of them new to the destination) with 400,000 movement lines,
// 100,000 products, 40,000 payables and 5,000 suppliers; the destination
// holds the rest. Times one purchase-replication call into the destination.
// Usage: purchase_bench [scale] (default 1; 0.1 builds a tenth of the rows).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/io_report.h"
#include "common/run_date.h"
#include "itemfeed/purchase.h"
#include "output/output.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "xbase/engine.h"

namespace {

using Clock = std::chrono::steady_clock;
using Fields = std::vector<xbase::FieldDef>;

const Fields kInvoice = {{"FCHAVENFE", 'C', 44}, {"FNUM", 'N', 10},     {"FLOJA", 'N', 4},
                         {"FCNPJCPF", 'C', 20},  {"PFDATAEMI", 'D', 8}, {"PFFOR", 'N', 6},
                         {"PFNUM", 'N', 10},     {"PFNUMPED", 'N', 12}, {"FCLI", 'N', 6}};
// The row builder leaves PVLUVENDA and PVLUVEN4 unset, so they keep what append_blank gives them.
const Fields kLine = {{"PCOD", 'N', 6},       {"MFGES", 'C', 1},    {"MTIPOVEN", 'C', 1},
                      {"MQUANT", 'N', 12, 3}, {"MDATA", 'D', 8},    {"MCODFORC", 'N', 6},
                      {"MFNUM", 'N', 10},     {"FNUMPED", 'N', 12}, {"MVALOR", 'N', 14, 2},
                      {"PVLUVENDA", 'N', 12, 2}, {"PVLUVEN4", 'N', 12, 2}};
const Fields kProduct = {{"PCOD", 'N', 6},        {"PNOME", 'C', 40},      {"PEATUAL", 'N', 12, 3},
                         {"PEATBAL", 'N', 12, 3}, {"PEAT_INF", 'N', 12, 3}, {"PDATABAL", 'D', 8},
                         {"PDATACAD", 'D', 8},    {"PVLUVENDA", 'N', 12, 2}, {"PVLUVEN3", 'N', 14, 4},
                         {"PVLUVEN4", 'N', 12, 2}};
const Fields kPayable = {{"CP_NUM_PED", 'C', 12}, {"CP_COD_FOR", 'N', 6}, {"PFNUM", 'N', 10}};
const Fields kSupplier = {{"CP_CGC", 'C', 18}, {"CP_COD_FOR", 'N', 6}};

// Pads with zeros on the left: padded(42, 8) gives 00000042. The value must not have more than
// width digits, because a negative count of zeros would reach std::string as a huge length and
// make it throw.
std::string padded(long value, int width) {
  std::string digits = std::to_string(value);
  return std::string(width - static_cast<int>(digits.size()), '0') + digits;
}

// A valid-looking document per supplier (the benchmark does not need valid
// check digits: an invalid one falls back to the central supplier's text).
std::string document(long supplier) {
  // Supplier 1 becomes the 14 digits 10000001000100 and then 10.000.001/0001-00, which fills the
  // 18 characters of CP_CGC. Invoice keys carry the same 14 digits from their fifth character on,
  // so a change here must be repeated in invoice_row.
  const std::string d = padded(10000000 + supplier, 8) + "000100";
  return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) + "-" +
         d.substr(12, 2);
}

// Builds one table; `fill` puts the fields of row i (1-based), returns false
// to leave the row out.
template <typename Fill>
void build(const std::string& path, const Fields& fields, long rows, const char* tag,
           const char* key, Fill fill) {
  xbase::Engine& engine = xbase::engine();
  engine.create_table(path, fields);
  xbase::WorkArea& area = engine.open(path, "_build", true);
  for (long i = 1; i <= rows; ++i) {
    area.append_blank();
    fill(area, i);
  }
  // Made after the rows, the tag is built in one go instead of being updated on every append. With
  // a null tag the key is ignored.
  if (tag != nullptr) area.create_tag(tag, key);
  area.commit();
  engine.close("_build");
}

}  // namespace

int main(int argc, char** argv) {
  const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  const long invoices = static_cast<long>(20000 * scale);
  const long fresh = static_cast<long>(2000 * scale);
  const long lines_per_invoice = 20;
  const long products = static_cast<long>(100000 * scale);
  // Not scaled: at 0.1 the 2,000 invoices still draw on 5,000 suppliers.
  const long suppliers = 5000;

  const std::string root = platform::create_private_directory("purchase-bench-");
  // The table paths below begin with a backslash and are resolved under this root, so it has to be
  // set before the first build.
  platform::set_environment_variable("DRIVE_ROOT", root);
  for (const char* sub : {"src", "dest"}) std::filesystem::create_directories(root + "/" + sub);
  std::filesystem::current_path(root);
  {
    // The name is relative, so the file lands in the root just made current. Its store number
    // matches the FLOJA of 2 in the invoices.
    std::FILE* ini = std::fopen("vemo_getenv.ini", "wb");
    std::fputs("[getenv]\r\nLOJA=2\r\n", ini);
    std::fclose(ini);
  }
  // A fixed run date, 31 days after the date given to the invoices and lines, keeps the load the
  // same on whatever day the benchmark runs.
  SET_S_DATUAL(xbase::Date::from_ymd(2025, 6, 2));
  xbase::engine().set_exclusive_default(false);
  const xbase::Date day = xbase::Date::from_ymd(2025, 5, 2);

  std::printf("building tables...\n");
  std::fflush(stdout);
  for (const char* dir : {"\\src\\", "\\dest\\"}) {
    const bool dest = dir[1] == 'd';
    const long skip = dest ? fresh : 0;  // the destination lacks the first invoices
    // Row i of the destination is invoice i + fresh: at scale 1 the source holds 1 to 20,000 and
    // the destination 2,001 to 20,000.
    auto invoice_row = [&](xbase::WorkArea& a, long i) {
      const long n = i + skip;
      // The parts of 4, 8, 6 and 26 characters fill the 44 of FCHAVENFE. The invoice number at the
      // end makes the key unique, and the supplier is the one in PFFOR: invoice 5,000 wraps round
      // to supplier 1.
      a.put("FCHAVENFE", xbase::Value("3525" + padded(10000000 + n % suppliers + 1, 8) + "000100" +
                                      padded(n, 26)));
      a.put("FNUM", xbase::Value(static_cast<double>(n)));
      a.put("FLOJA", xbase::Value(2));
      a.put("PFDATAEMI", xbase::Value(day));
      a.put("PFFOR", xbase::Value(static_cast<double>(n % suppliers + 1)));
      a.put("PFNUM", xbase::Value(static_cast<double>(n)));
      a.put("PFNUMPED", xbase::Value(static_cast<double>(500000 + n)));
    };
    auto line_row = [&](xbase::WorkArea& a, long i) {
      const long n = (i - 1) / lines_per_invoice + 1 + skip;
      a.put("PCOD", xbase::Value(static_cast<double>((i * 7919) % products + 1)));
      // Two of an invoice's 20 lines are S; the other 18 are the nine tenths counted in
      // written_lines.
      a.put("MFGES", xbase::Value(i % 10 == 0 ? "S" : "E"));
      a.put("MTIPOVEN", xbase::Value("1"));
      a.put("MQUANT", xbase::Value(static_cast<double>(i % 7 + 1)));
      a.put("MDATA", xbase::Value(day));
      a.put("MCODFORC", xbase::Value(static_cast<double>(n % suppliers + 1)));
      a.put("MFNUM", xbase::Value(static_cast<double>(n)));
      a.put("FNUMPED", xbase::Value(static_cast<double>(500000 + n)));
      a.put("MVALOR", xbase::Value(static_cast<double>(i % 500) + 0.5));
    };
    auto payable_row = [&](xbase::WorkArea& a, long i) {
      const long n = (i - 1) / 2 + 1 + skip;
      // Each invoice has two payables, the one ending in /2 first: rows 1 and 2 of the source are
      // 0000000001/2 and 0000000001/1.
      a.put("CP_NUM_PED", xbase::Value(padded(n, 10) + "/" + std::to_string(i % 2 + 1)));
      a.put("CP_COD_FOR", xbase::Value(static_cast<double>(n % suppliers + 1)));
      a.put("PFNUM", xbase::Value(static_cast<double>(n)));
    };
    const std::string d = dir;
    const long held = invoices - skip;
    build(d + "sf_fatf", kInvoice, held, dest ? "sf_fatfn" : nullptr, "fChaveNfe", invoice_row);
    build(d + "se_movnf", kLine, held * lines_per_invoice, dest ? "seim_p" : nullptr, "fnumped",
          line_row);
    build(d + "sccpped", kPayable, held * 2, dest ? "SCCPNPF" : nullptr, "CP_NUM_PED", payable_row);
    // Products and suppliers are complete on both sides, without the skip, so that every code used
    // by the invoices and lines has its record.
    build(d + "se_prod", kProduct, products, dest ? "seip_c" : nullptr, "pcod",
          [](xbase::WorkArea& a, long i) {
            a.put("PCOD", xbase::Value(static_cast<double>(i)));
            a.put("PEATUAL", xbase::Value(10));
          });
    build(d + "sccpfor", kSupplier, suppliers, dest ? "sccpcgc" : nullptr, "cp_cgc",
          [](xbase::WorkArea& a, long i) {
            a.put("CP_CGC", xbase::Value(document(i)));
            a.put("CP_COD_FOR", xbase::Value(static_cast<double>(i)));
          });
  }

  // Both readings are taken after the tables are built, which keeps the building out of the time
  // and the call counts.
  const platform::IoCounters io = platform::io_counters();
  const auto start = Clock::now();
  REPLICARTFS_E_COMPRASXML("Compras", std::string("\\src\\"), std::string("\\dest\\"));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  // Worked out from the generated rows, not counted from what the call wrote: 2,000 x 20 x 0.9
  // gives 36,000 at scale 1.
  const double written_lines = static_cast<double>(fresh * lines_per_invoice) * 0.9;
  std::printf("\npurchase stage: %.3f s, %.0f invoices/s, %.0f lines/s (%ld new invoices, %.0f lines), %s (per line)\n",
              seconds, fresh / seconds, written_lines / seconds, fresh, written_lines,
              bench::calls_per_record(io, written_lines).c_str());
  std::printf("peak resident memory %.0f MB\n", bench::peak_rss_mb());
  // The root is still the current directory, so the process leaves it before removing it.
  std::filesystem::current_path("/");
  platform::remove_directory_tree(root);
  return 0;
}
