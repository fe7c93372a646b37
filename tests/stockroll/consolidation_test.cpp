// End-to-end runs of the built stockroll on a small central with stores.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scenario_tables.h"
#include "stockroll/report_text.h"
#include "platform/clock.h"
#include "stockroll/movement_lines.h"
#include "stockroll/movement_pass.h"
#include "stockroll/stockroll.h"
#include "support/cdx_integrity.h"
#include "support/process_state.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"

namespace {

using namespace scenario;
using testsupport::ProgramResult;
using testsupport::read_file;

// Runs stockroll on a small tree of tables written afresh for each test and compares its console
// text, exit code, balances, processing files and log tables with values worked out by hand. SetUp
// lays out a central that is also store 1, plus stores 2 and 3, with a balance table that already
// holds some rows. run() starts the program as a process of its own, so a table the test holds
// open is held by another program. run_here() calls MAIN() inside the test, where faults can be
// forced. Both pin the clock, because age bands and stamps depend on the run date.
const char* kNow = "2024-06-18 08:00:05";
// Must be the day of kNow and of the clock set in run_here(): the expected bands are worked out
// from ages counted back from this date.
const Date kToday = Date::from_ymd(2024, 6, 18);
// Works on the day number, so month lengths need no care: ago(90) is 2024-03-20 and ago(91) is
// 2024-03-19, one on each side of the first band's limit. A negative count gives a date after the
// run.
Date ago(int days) { return Date{kToday.jdn - days}; }
Date ymd(int y, int m, int d) { return Date::from_ymd(y, m, d); }
Timestamp at(int y, int m, int d, const char* hms) { return stockroll::timestamp_of(ymd(y, m, d), hms); }

// A movement line: product, direction, kind, quantity, date, counterpart,
// invoice, order.
RowSpec mov(double pcod, const char* fges, const char* kind, double q, Date date, double forc, double fnum,
            double ped, bool deleted = false) {
  return {{{"PCOD", Value(pcod)},
           {"MFGES", Value(fges)},
           {"MTIPOVEN", Value(kind)},
           {"MQUANT", Value(q)},
           {"MDATA", Value(date)},
           {"MCODFORC", Value(forc)},
           {"MFNUM", Value(fnum)},
           {"FNUMPED", Value(ped)}},
          deleted};
}

// An empty registration date stands for a product that was never dated. The deleted flag marks the
// record deleted but leaves it in the table, where the stock pass still reads it.
RowSpec prod(double pcod, double stock, Date registered, bool deleted = false) {
  return {{{"PCOD", Value(pcod)}, {"PEATUAL", Value(stock)}, {"PDATACAD", Value(registered)}}, deleted};
}

// FDATAREF is left out on purpose: the run stamps it on the rows it lists, so a stamp found
// afterwards comes from the run.
RowSpec store(int number, const char* dir, bool deleted = false) {
  return {{{"FLOJA", Value(number)}, {"DIRETORIO", Value(dir)}}, deleted};
}

class Consolidation : public ::testing::Test {
 protected:
  // Has to stay the first member: the paths below are built from it, and members are initialised
  // in the order they are declared.
  testsupport::TempDir dir;
  std::string root = dir / "root";
  std::string work = dir / "work";
  std::string central = root + "/central/";
  std::string l02 = root + "/lojas/l02/";
  std::string l03 = root + "/lojas/l03/";
  // Kept as a member so that the first test can check that the list still has the 28 lines its
  // expected console text counts.
  std::vector<RowSpec> l02_movements;

  void SetUp() override {
    testsupport::make_dirs(work);
    testsupport::make_dirs(central);
    testsupport::make_dirs(l02);
    testsupport::make_dirs(l03);
    // Written without its closing backslash: the directory gets one.
    testsupport::write_file(work + "/vemo_getenv.ini", "[getenv]\r\nSYNC_DIRETORIO_DA_CENTRAL=\\central\r\n");

    // Each row tries one rule of the registry. Stores 1 and 2 are plain; number 0, the blank
    // directory and the negative number are passed over; the second row for store 2 loses to the
    // first. The deleted row for store 3 still counts, and its directory, written with leading
    // blanks and no closing backslash, is trimmed and completed. Store 4 is listed although its
    // directory does not exist, so it yields no checks.
    make_table(central + "ve_sync.dbf", kRegistryFields,
               {store(1, "\\central\\"), store(2, "\\lojas\\l02\\"), store(0, "\\lojas\\l00\\"), store(3, "   "),
                store(2, "\\lojas\\other\\"), store(3, "  \\lojas\\l03  ", true), store(-6, "\\lojas\\l06\\"),
                store(4, "\\lojas\\l04\\")});

    // A stamp well before the run: a balance that still shows it at the end was not counted as
    // changed by either pass.
    const Timestamp old = at(2024, 1, 1, "10:00:00");
    // Row order matters, since the tests address balances by position and new rows are appended
    // after these five. Product 40 stores 0.3 while its movements add 0.1 and 0.2, which in binary
    // floating point is not exactly 0.3; the row must still pass as unchanged. The last row is
    // deleted, to show that a deleted balance is updated in place rather than appended a second
    // time.
    make_table(central + "se_prdlj.dbf", kPrdljFields,
               {
                   {{{"PCOD", Value(10)}, {"FLOJA", Value(2)}, {"PEATUAL", Value(5)},
                     {"PDATACAD", Value(ymd(2024, 2, 1))}, {"PDATACOMP", Value(ymd(2024, 4, 1))},
                     {"FDATAREF", Value(old)}}},
                   {{{"PCOD", Value(20)}, {"FLOJA", Value(2)}, {"PEATUAL", Value(12.5)},
                     {"PDATACAD", Value(ymd(2023, 1, 1))}, {"PDATACOMP", Value(ymd(2023, 2, 1))},
                     {"FDATAREF", Value(old)}, {"SE", Value(1)}, {"SS", Value(2)}, {"SST1", Value(2)},
                     {"SST5", Value(9)}, {"TENDENCIA", Value("+")}}},
                   {{{"PCOD", Value(10)}, {"FLOJA", Value(3)}}},
                   {{{"PCOD", Value(40)}, {"FLOJA", Value(2)}, {"PDATACAD", Value(ymd(2023, 5, 5))},
                     {"FDATAREF", Value(old)}, {"SS", Value(0.3)}, {"SST1", Value(0.3)},
                     {"TENDENCIA", Value("-")}}},
                   {{{"PCOD", Value(20)}, {"FLOJA", Value(1)}, {"PEATUAL", Value(1)}}, true},
               });
    // Both parts of the key have a fixed width, product first and then store, each padded on the
    // left: product 10 of store 2 gives "    10" followed by "   2". Rows of one product therefore
    // stand together, ordered by store.
    add_tag(central + "se_prdlj.dbf", "se_prdlj", "Str(pcod,6)+str(fLoja,4)");

    // Store 1 at the central: exits to the codes 2 to 7 are transfers.
    make_table(central + "se_prod.dbf", kProdFields, {prod(10, 100, Date{}), prod(20, 2, ymd(2024, 1, 1))});
    // The exits to codes 3, 7 and 2 make 5 + 1 + 1 = 7 transferred, and those to codes 8 and 1
    // make 2 + 1 = 3 ordinary exits. The entry of 9 from code 3 remains an ordinary entry, so here
    // the code range decides exits only.
    make_table(central + "se_movnf.dbf", kMovFields,
               {mov(10, "S", "V", 5, ago(20), 3, 1, 1), mov(10, "S", "V", 2, ago(20), 8, 1, 1),
                mov(10, "E", "1", 9, ymd(2024, 5, 5), 3, 1, 1), mov(10, "S", "V", 1, ago(20), 7, 1, 1),
                mov(10, "S", "V", 1, ago(20), 2, 1, 1), mov(10, "S", "V", 1, ago(20), 1, 1, 1)});

    // Traced against the stored balances: product 10 goes from 5 to 7 (update), 20 keeps 12.5, 30
    // is new (addition), 40 stays at 0, 50 is new although its record is deleted (addition), and
    // the second 30 takes the new row from 3 to 4 (update). That makes two additions and two
    // updates from six records.
    make_table(l02 + "se_prod.dbf", kProdFields,
               {prod(10, 7, ymd(2024, 1, 1)), prod(20, 12.5, ymd(2023, 1, 1)), prod(30, 3, ymd(2024, 5, 1)),
                prod(40, 0, ymd(2023, 5, 5)), prod(50, 1, ymd(2024, 2, 2), true),
                prod(30, 4, ymd(2024, 5, 9))});  // a code twice: the later stock ends in the row
    // For product 10 the entries give 10 + 4 + 3 = 17 and the exits 2 + 3 + 5 + 7 + 11 + 13 + 1 +
    // 4 = 46. Stock-taking gives 6 in and 2 out, transfers 8 in and 9 out. Left out are kind C,
    // the zero quantity, the deleted line, and the lines of 70, 70 and 40 that lack an invoice or
    // an order. Their large quantities make a line counted by mistake stand out in the sums.
    l02_movements = {
        mov(10, "E", "1", 10, ymd(2024, 1, 10), 1, 100, 5),
        mov(10, "E", "1", 4, ymd(2024, 3, 1), 1, 101, 6),
        mov(10, "E", "1", 3, Date{}, 1, 102, 7),  // undated entry: counts, moves no date
        mov(10, "S", "V", 2, ago(90), 0, 200, 8),
        mov(10, "S", "V", 3, ago(91), 0, 201, 9),
        mov(10, "S", "V", 5, ago(180), 0, 202, 9),
        mov(10, "S", "V", 7, ago(270), 0, 203, 9),
        mov(10, "S", "V", 11, ago(360), 0, 204, 9),
        mov(10, "S", "V", 13, ago(361), 0, 205, 9),
        mov(10, "S", "V", 1, Date{}, 0, 206, 9),
        mov(10, "S", "B", 2, ymd(2024, 6, 1), 0, 0, 0),  // stock-taking needs no order
        mov(10, "E", "B", 6, ymd(2024, 1, 5), 0, 0, 0),
        mov(10, "E", "6", 8, ymd(2024, 4, 10), 4, 300, 10),
        mov(10, "S", "6", 9, ymd(2024, 6, 10), 4, 301, 11),
        mov(10, "S", "C", 100, ymd(2024, 6, 10), 0, 302, 12),
        mov(10, "S", "V", 0, ymd(2024, 6, 10), 0, 303, 12),
        mov(10, "S", "V", 50, ymd(2024, 6, 10), 0, 304, 12, true),
        mov(10, "S", "V", 70, ymd(2024, 6, 10), 0, 305, 0),
        mov(10, "S", "V", 70, ymd(2024, 6, 10), 0, 0, 12),
        mov(10, "S", "6", 40, ymd(2024, 6, 10), 4, 306, 0),
        mov(10, "S", "1", 4, ago(10), 3, 307, 13),  // code 3 is no transfer outside store 1
        mov(30, "E", "B", 5, ymd(2024, 2, 2), 0, 0, 0),
        mov(40, "S", "V", 0.1, ago(10), 0, 400, 14),
        mov(40, "S", "V", 0.2, ago(10), 0, 401, 14),
        // Product 20: the sums and the total of bands 1 to 4 stay as stored,
        // though the exits lie in other bands, band 5 and the trend differ:
        // only the last entry date moves.
        mov(20, "E", "1", 1, ymd(2024, 3, 3), 1, 110, 5),
        mov(20, "S", "V", 1, ymd(2024, 6, 25), 0, 210, 9),  // after the run date: band 1
        mov(20, "S", "V", 1, ago(100), 0, 211, 9),
        mov(20, " ", "1", 500, ymd(2024, 3, 4), 1, 111, 5),  // neither entry nor exit: not copied
    };
    make_table(l02 + "se_movnf.dbf", kMovFields, l02_movements);
    // Ages 300 and 5 fall in bands 4 and 1, so the store 3 row ends with 20 in the first band, 10
    // in the fourth and 30 exits in all. This store gets no se_prod, which leaves it with a
    // movement pass alone.
    make_table(l03 + "se_movnf.dbf", kMovFields,
               {mov(10, "S", "V", 10, ago(300), 0, 1, 1), mov(10, "S", "V", 20, ago(5), 0, 2, 1)});

    // The times must be set after the last write to each table, as writing changes them. Each
    // table has a different one, so the stamp in a balance row shows which table last changed it:
    // 07:42:00 is the stock of store 2, 07:46:00 its movements.
    set_mtime(central + "se_prod.dbf", 2024, 6, 18, 7, 41, 9);
    set_mtime(central + "se_movnf.dbf", 2024, 6, 18, 7, 45, 30);
    set_mtime(l02 + "se_prod.dbf", 2024, 6, 18, 7, 42, 0);
    set_mtime(l02 + "se_movnf.dbf", 2024, 6, 18, 7, 46, 0);
    set_mtime(l03 + "se_movnf.dbf", 2024, 6, 18, 7, 47, 0);
  }

  // The program runs from a private copy, so its message log (beside the
  // executable) holds this test's lines only.
  std::string program() {
    const std::string copy = work + "/stockroll" EXECUTABLE_SUFFIX;
    // Copied once per test, so a second run in the same test uses the same executable and the same
    // log beside it.
    if (!std::filesystem::exists(copy)) {
      std::filesystem::copy_file(STOCKROLL_BIN, copy);
    }
    return copy;
  }

  ProgramResult run() {
    return testsupport::run_program(program(), work, {{"DRIVE_ROOT", root}, {"FIXED_NOW", kNow}});
  }

  // Runs the program's entry in this process, so that the movement lines'
  // fallback on disk can be forced; returns the console output.
  std::string run_here(stockroll::MemoryTableFault fault, std::size_t lines_bound = 0) {
    testsupport::ScopedCwd cwd(work);
    testsupport::ScopedEnv drive("DRIVE_ROOT", root.c_str());
    // The same moment as kNow, given in parts; the two must be changed together.
    platform::set_fixed_now({2024, 6, 18, 8, 0, 5, 0});
    stockroll::set_memory_table_fault(fault);
    stockroll::set_memory_lines_bound(lines_bound);
    // Undoes the forced state even when MAIN() throws, which one test expects; otherwise a fault
    // or an open table would carry over into the next run. Being declared after the directory and
    // drive guards, it is destroyed before them, so the tables are closed while their paths still
    // resolve.
    struct Restore {
      ~Restore() {
        stockroll::set_memory_table_fault(stockroll::MemoryTableFault::none);
        stockroll::set_memory_lines_bound(0);
        platform::clear_fixed_now();
        xbase::engine().close_all();
      }
    } restore;
    testsupport::CaptureOutput console;
    stockroll::MAIN();
    return console.take();
  }

  std::string header(const std::string& table_file, const char* time) {
    // Size, date and time of the table file, as the first line of its processing file holds them.
    // The size is read from disk at the call, so the table must still be as the run found it.
    return std::to_string(file_size(table_file)) + "|2024/06/18|" + time;
  }
};

std::string lines(const std::vector<std::string>& ls) {
  std::string out;
  // The program writes its line break before each line, not after it, so the expected text starts
  // with a break and ends without one.
  for (const auto& l : ls) out += "\r\n" + l;
  return out;
}

// A directory as the 20-character field of sync_log holds it.
std::string padded(std::string dir) {
  dir.resize(20, ' ');
  return dir;
}

std::vector<std::string> check_block(const char* what) {
  // The leading empty string yields the blank line that separates one check from the one before.
  return {"", "============= em 2024-06-18 08:00:05 :", what};
}

// The lines in a message log.
std::vector<std::string> log_lines(const std::string& log_path) {
  const std::string log = std::filesystem::exists(log_path) ? read_file(log_path) : std::string();
  std::vector<std::string> out;
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t end = log.find("\r\n", at);
    // Text after the last line break is dropped: only lines that were completely written count.
    if (end == std::string::npos) break;
    out.push_back(log.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

TEST_F(Consolidation, FirstRunConsolidatesEveryListedStore) {
  const std::string log_path = program() + ".log";
  const ProgramResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Only the opening line of each stock pass goes to the message log.
  const std::vector<std::string> logged = log_lines(log_path);
  // Two lines for two stock passes, the central's and store 2's; store 3 has no se_prod and
  // movement passes log nothing here.
  EXPECT_EQ(logged.size(), 2u);
  for (const std::string& line : logged) EXPECT_EQ(line, "2024/06/18 08:00 Syncronizando Saldos Lojas... ");

  std::vector<std::string> expected = {"r_doru=\\central\\", ""};
  auto add = [&expected](const std::vector<std::string>& more) {
    expected.insert(expected.end(), more.begin(), more.end());
  };
  add(check_block("Processara \\central\\se_prod (recebida em 2024-06-18 07:41:09)"));
  // The console adds additions and updates together: product 10 is new at store 1 and the deleted
  // row of product 20 goes from 1 to 2, so it shows 2, while sync_log keeps them apart as 1 and 1.
  add({"2024/06/18 08:00 Syncronizando Saldos Lojas... 100% ", "Atualizou           2 registros",
       "Processou           2 registros em 0s"});
  add(check_block("Processara \\central\\se_movnf (recebida em 2024-06-18 07:45:30)"));
  add({"Atualizou           1 registros", "Processou           6 registros em 0s"});
  add(check_block("Processara \\lojas\\l02\\se_prod (recebida em 2024-06-18 07:42:00)"));
  add({"2024/06/18 08:00 Syncronizando Saldos Lojas... 100% ", "Atualizou           4 registros",
       "Processou           6 registros em 0s"});
  add(check_block("Processara \\lojas\\l02\\se_movnf (recebida em 2024-06-18 07:46:00)"));
  // The two are products 10 and 30. Product 40 adds up to what is stored, and product 20 has only
  // its last entry date moved, which is not counted and leaves its old stamp. The 28 processed
  // include the lines that were passed over.
  add({"Atualizou           2 registros", "Processou          28 registros em 0s"});
  add(check_block("Processara \\lojas\\l03\\se_movnf (recebida em 2024-06-18 07:47:00)"));
  add({"Atualizou           1 registros", "Processou           2 registros em 0s"});
  EXPECT_EQ(r.out, lines(expected));
  ASSERT_EQ(l02_movements.size(), 28u);

  // Each row reads product/store, stock, first and last entry date and stamp; then entries, exits,
  // stock-taking in and out, transfers in and out; then the five age bands and the trend. For 10/2
  // the bands are 2 + 4 = 6 up to 90 days, 3 + 5 = 8 up to 180, 7 up to 270, 11 up to 360, and 13
  // + 1 = 14 beyond, where the undated exit goes too. Its first date comes from the stock-taking
  // entry of 5 January; the transfer received on 10 April does not move the last one.
  const std::vector<std::string> balances = {
      "10/2 7 20240105 20240401 2024-06-18 07:46:00 | 17 46 6 2 8 9 | 6 8 7 11 14 '-'",
      "20/2 12.5 20230101 20240303 2024-01-01 10:00:00 | 1 2 0 0 0 0 | 2 0 0 0 9 '+'",
      "10/3 0 -------- -------- 2024-06-18 07:47:00 | 0 30 0 0 0 0 | 20 0 0 10 0 '+'",
      "40/2 0 20230505 -------- 2024-01-01 10:00:00 | 0 0.3 0 0 0 0 | 0.3 0 0 0 0 '-'",
      "20/1 2 -------- -------- 2024-06-18 07:41:09 | 0 0 0 0 0 0 | 0 0 0 0 0 ' ' deleted",
      "10/1 100 20240505 20240505 2024-06-18 07:45:30 | 9 3 0 0 0 7 | 3 0 0 0 0 '-'",
      "30/2 4 20240202 20240202 2024-06-18 07:46:00 | 0 0 5 0 0 0 | 0 0 0 0 0 '-'",
      "50/2 1 20240202 -------- 2024-06-18 07:42:00 | 0 0 0 0 0 0 | 0 0 0 0 0 ' '",
  };
  EXPECT_EQ(balance_rows(central + "se_prdlj.dbf"), balances);
  // Checked apart from the rows, because balance_rows() could look right while the index no longer
  // matches the appended and changed records.
  EXPECT_EQ(testsupport::check_cdx_integrity(central + "se_prdlj.dbf"), "");

  // Processing files: header, empty line, the end lines.
  const std::string end_lines =
      "Data Hora Inicio: 2024-06-18 08:00:05\r\nData Hora Fim: 2024-06-18 08:00:05\r\n";
  // A finished pass leaves the end lines where the start line stood. Only the stock pass has a
  // line for additions, since the movement file below goes straight from records to updates.
  EXPECT_EQ(read_file(l02 + "se_prod.sync"),
            header(l02 + "se_prod.dbf", "07:42:00") + "\r\n\r\n" + end_lines +
                "Processou           6 registros\r\n"
                "Adicionou           2 registros na tabela de saldos\r\n"
                "Atualizou           2 registros\r\nTempo Gasto: 0s");
  EXPECT_EQ(read_file(l02 + "se_movnf.sync"),
            header(l02 + "se_movnf.dbf", "07:46:00") + "\r\n\r\n" + end_lines +
                "Processou          28 registros\r\nAtualizou           2 registros\r\nTempo Gasto: 0s");
  EXPECT_FALSE(std::filesystem::exists(l03 + "se_prod.sync"));

  // sync_log: one completed row per checked table.
  auto& e = xbase::engine();
  xbase::WorkArea& log = e.open(central + "sync_log.dbf", "log", false);
  std::vector<std::string> rows;
  for (std::uint32_t n = 1; n <= log.rec_count(); ++n) {
    log.go_to(n);
    rows.push_back(number_text(log.get("FLOJA").num()) + " " + log.get("DIRETORIO").text() + "|" +
                   log.get("TABELA").text() + "|" + stockroll::timestamp_text(log.get("FDATAREF").timestamp()) +
                   "|" + stockroll::timestamp_text(log.get("DATAOPEN").timestamp()) + "|" +
                   stockroll::timestamp_text(log.get("DATAFECH").timestamp()) + "|" +
                   number_text(log.get("REGISTROS").num()) + " " + number_text(log.get("ADICOES").num()) + " " +
                   number_text(log.get("UPDATES").num()));
  }
  // Field names, types and lengths are compared in order, as the table is created by the run
  // itself and not by SetUp.
  ASSERT_EQ(log.field_count(), 10u);
  std::string layout;
  for (std::size_t i = 0; i < log.field_count(); ++i) {
    layout += log.field(i).name + " " + log.field(i).type + std::to_string(log.field(i).length) + ",";
  }
  EXPECT_EQ(layout,
            "FLOJA I4,DIRETORIO C20,TABELA C10,FDATAREF @8,SITUACAO C10,DATAOPEN @8,DATAFECH @8,"
            "REGISTROS I4,ADICOES I4,UPDATES I4,");
  e.close("log");
  const std::string open = "2024-06-18 08:00:05|2024-06-18 08:00:05|";
  // The closing numbers are records, additions and updates. Store 4 has no row, because a store is
  // logged per table checked and its directory holds none.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "1 " + padded("\\central\\") + "|se_prod   |2024-06-18 07:41:09|" + open + "2 1 1",
                      "1 " + padded("\\central\\") + "|se_movnf  |2024-06-18 07:45:30|" + open + "6 0 1",
                      "2 " + padded("\\lojas\\l02\\") + "|se_prod   |2024-06-18 07:42:00|" + open + "6 2 2",
                      "2 " + padded("\\lojas\\l02\\") + "|se_movnf  |2024-06-18 07:46:00|" + open + "28 0 2",
                      "3 " + padded("\\lojas\\l03\\") + "|se_movnf  |2024-06-18 07:47:00|" + open + "2 0 1",
                  }));

  // The registry: listed rows stamped with the run's start, the others not.
  xbase::WorkArea& reg = e.open(central + "ve_sync.dbf", "reg", false);
  std::vector<bool> stamped;
  for (std::uint32_t n = 1; n <= reg.rec_count(); ++n) {
    reg.go_to(n);
    stamped.push_back(reg.get("FDATAREF").timestamp() == at(2024, 6, 18, "08:00:05"));
  }
  e.close("reg");
  // In registry order: stores 1 and 2 are stamped, then number 0, the blank directory and the
  // repeated store 2 are not. The deleted store 3 is, the negative number is not, and store 4 is,
  // even though it had no table to check.
  EXPECT_EQ(stamped, (std::vector<bool>{true, true, false, false, false, true, false, true}));
}

TEST_F(Consolidation, SecondRunTheSameDayChangesNothing) {
  ASSERT_EQ(run().exit_code, 0);
  // Whole files are kept, not just rows, so that any byte the second run changes in them shows up.
  const std::string balances = read_file(central + "se_prdlj.dbf");
  const std::string registry = read_file(central + "ve_sync.dbf");
  const std::string first_sync = read_file(l02 + "se_prod.sync");

  const ProgramResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> expected = {"r_doru=\\central\\", ""};
  for (const char* what : {"\\central\\se_prod (recebida em 2024-06-18 07:41:09)",
                           "\\central\\se_movnf (recebida em 2024-06-18 07:45:30)",
                           "\\lojas\\l02\\se_prod (recebida em 2024-06-18 07:42:00)",
                           "\\lojas\\l02\\se_movnf (recebida em 2024-06-18 07:46:00)",
                           "\\lojas\\l03\\se_movnf (recebida em 2024-06-18 07:47:00)"}) {
    const auto block = check_block((std::string("Sem alteracoes em ") + what).c_str());
    expected.insert(expected.end(), block.begin(), block.end());
  }
  EXPECT_EQ(r.out, lines(expected));
  EXPECT_EQ(read_file(central + "se_prdlj.dbf"), balances);
  // The clock is pinned to the same second in both runs, so a stamp written again would hold the
  // same value.
  EXPECT_EQ(read_file(central + "ve_sync.dbf"), registry);
  EXPECT_EQ(testsupport::check_cdx_integrity(central + "se_prdlj.dbf"), "");
  // The new header, an empty line, the whole previous file and the start line.
  EXPECT_EQ(read_file(l02 + "se_prod.sync"),
            header(l02 + "se_prod.dbf", "07:42:00") + "\r\n\r\n" + first_sync +
                "\r\n2024-06-18 08:00:05 => Sem alteracoes em \\lojas\\l02\\se_prod (recebida em 2024-06-18 07:42:00)");

  // The unchanged checks add rows with their start fields only.
  auto& e = xbase::engine();
  xbase::WorkArea& log = e.open(central + "sync_log.dbf", "log", false);
  // Five checks from each run; records 6 to 10 belong to the second.
  ASSERT_EQ(log.rec_count(), 10u);
  for (std::uint32_t n = 6; n <= 10; ++n) {
    log.go_to(n);
    EXPECT_TRUE(log.get("DATAFECH").timestamp().empty());
    EXPECT_EQ(log.get("REGISTROS").num() + log.get("ADICOES").num() + log.get("UPDATES").num(), 0);
  }
  e.close("log");
}

TEST_F(Consolidation, StoreTableHeldByAnotherProgramIsTriedAgainNextRun) {
  auto& e = xbase::engine();
  {
    // Another program holds the store's se_prod exclusively.
    e.open(l02 + "se_prod.dbf", "held", true);
    const ProgramResult r = run();
    e.close("held");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Processara \\lojas\\l02\\se_prod (recebida em 2024-06-18 07:42:00)"
                         "\r\n2024/06/18 08:00 Syncronizando Saldos Lojas... 100% "
                         "\r\nNao conseguiu acessar \\lojas\\l02\\se_prod\r\n"),
              std::string::npos)
        << r.out;
    // The start line stays last in the processing file.
    const std::string sync = read_file(l02 + "se_prod.sync");
    // The previous file was empty, hence the third line break before the start line. With no end
    // lines behind it, the check counts as unfinished, and the second run below processes the
    // table again although its size and time are the same.
    EXPECT_EQ(sync, header(l02 + "se_prod.dbf", "07:42:00") + "\r\n\r\n\r\n2024-06-18 08:00:05 => Processara "
                    "\\lojas\\l02\\se_prod (recebida em 2024-06-18 07:42:00)");
  }
  // Released: the same day, the table is processed again.
  const ProgramResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Processara \\lojas\\l02\\se_prod"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Sem alteracoes em \\lojas\\l02\\se_movnf"), std::string::npos) << r.out;
  // Sums and stock equal those of an undisturbed run, but the stamp is 07:42:00 instead of
  // 07:46:00: the movements were consolidated in the first run, and the stock change from 5 to 7
  // came last, in the second.
  EXPECT_EQ(balance_rows(central + "se_prdlj.dbf")[0],
            "10/2 7 20240105 20240401 2024-06-18 07:42:00 | 17 46 6 2 8 9 | 6 8 7 11 14 '-'");
  EXPECT_EQ(testsupport::check_cdx_integrity(central + "se_prdlj.dbf"), "");
}

TEST_F(Consolidation, HeldMovementTableIsReportedAndTriedAgain) {
  auto& e = xbase::engine();
  e.open(l03 + "se_movnf.dbf", "held", true);
  const ProgramResult r = run();
  e.close("held");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Processara \\lojas\\l03\\se_movnf (recebida em 2024-06-18 07:47:00)"
                       "\r\nNao conseguiu acessar \\lojas\\l03\\se_movnf"),
            std::string::npos)
      << r.out;
  // The third row is 10/3, still as SetUp wrote it; a lone dash stands for a stamp that was never
  // set.
  EXPECT_EQ(balance_rows(central + "se_prdlj.dbf")[2],
            "10/3 0 -------- -------- - | 0 0 0 0 0 0 | 0 0 0 0 0 ' '");
  const ProgramResult again = run();
  EXPECT_NE(again.out.find("Processara \\lojas\\l03\\se_movnf"), std::string::npos) << again.out;
  EXPECT_EQ(balance_rows(central + "se_prdlj.dbf")[2],
            "10/3 0 -------- -------- 2024-06-18 07:47:00 | 0 30 0 0 0 0 | 20 0 0 10 0 '+'");
}

TEST_F(Consolidation, HeldBalanceTableEndsTheRun) {
  auto& e = xbase::engine();
  {
    // In the stock pass.
    e.open(central + "se_prdlj.dbf", "held", true);
    const ProgramResult r = run();
    e.close("held");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("se_prdlj"), std::string::npos) << r.err;
  }
  // In the movement pass: store 3 has no se_prod, so only its movement pass runs.
  make_table(central + "ve_sync.dbf", kRegistryFields, {store(3, "\\lojas\\l03\\")});
  const std::string before = read_file(central + "se_prdlj.dbf");
  e.open(central + "se_prdlj.dbf", "held", true);
  const ProgramResult r = run();
  e.close("held");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("se_prdlj"), std::string::npos) << r.err;
  // No count may be printed for a pass that could not write its results.
  EXPECT_EQ(r.out.find("Atualizou"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(central + "se_prdlj.dbf"), before);
}

TEST_F(Consolidation, HeldRegistryEndsTheRunBeforeAnyStore) {
  auto& e = xbase::engine();
  e.open(central + "ve_sync.dbf", "held", true);
  const ProgramResult r = run();
  e.close("held");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("ve_sync"), std::string::npos) << r.err;
  // Only the opening line with the central's directory appears: the run stops before the first
  // check.
  EXPECT_EQ(r.out, "\r\nr_doru=\\central\\\r\n");
}

TEST_F(Consolidation, MissingRegistryIsCreatedWithTheCentral) {
  std::filesystem::remove(central + "ve_sync.dbf");
  const ProgramResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Processara \\central\\se_movnf"), std::string::npos) << r.out;
  // Without a registry the other stores are unknown, so their directories must not appear even
  // though their tables exist.
  EXPECT_EQ(r.out.find("lojas"), std::string::npos) << r.out;

  auto& e = xbase::engine();
  xbase::WorkArea& reg = e.open(central + "ve_sync.dbf", "reg", false);
  ASSERT_EQ(reg.rec_count(), 1u);
  reg.go_to(1);
  EXPECT_EQ(reg.get("FLOJA").num(), 1);
  EXPECT_EQ(stockroll::trim(reg.get("DIRETORIO").text()), "\\central\\");
  // The new row is listed by the same run that creates it, so it already carries the run's start.
  EXPECT_EQ(reg.get("FDATAREF").timestamp(), at(2024, 6, 18, "08:00:05"));
  ASSERT_EQ(reg.field_count(), 3u);
  EXPECT_EQ(reg.field(0).type, 'I');
  EXPECT_EQ(reg.field(2).type, '@');
  e.close("reg");
}

TEST_F(Consolidation, EmptyCentralSettingKeepsTheRegistryInTheWorkingDirectory) {
  testsupport::write_file(work + "/vemo_getenv.ini", "[getenv]\r\nSYNC_DIRETORIO_DA_CENTRAL=\r\n");
  const ProgramResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "\r\nr_doru=\r\n");
  auto& e = xbase::engine();
  xbase::WorkArea& reg = e.open(work + "/ve_sync.dbf", "reg", false);
  ASSERT_EQ(reg.rec_count(), 1u);
  reg.go_to(1);
  EXPECT_EQ(reg.get("FLOJA").num(), 1);
  EXPECT_EQ(stockroll::trim(reg.get("DIRETORIO").text()), "");
  // The row was created with a blank directory, and such rows are not listed, so it gets no stamp
  // and no table is checked.
  EXPECT_TRUE(reg.get("FDATAREF").timestamp().empty());
  e.close("reg");
}

// Runs in this process, with the temporary movement table forced onto disk.
TEST_F(Consolidation, MovementTableFallsBackOntoDisk) {
  // Without the subdirectory tmp the fallback fails and ends the run.
  EXPECT_THROW(run_here(stockroll::MemoryTableFault::before_copy), std::exception);
  // In a finished processing file the end lines follow the header and an empty line; their absence
  // shows that the pass was not recorded as done.
  EXPECT_EQ(read_file(central + "se_movnf.sync").find("\r\n\r\nData Hora"), std::string::npos);

  // With it, and the memory copy lost after the store's se_movnf was closed:
  // the fallback opens se_movnf again for its copy.
  testsupport::make_dirs(work + "/tmp");
  const std::string out = run_here(stockroll::MemoryTableFault::after_open);
  // The movement pass that died is run again the same day.
  EXPECT_NE(out.find("Sem alteracoes em \\central\\se_prod"), std::string::npos) << out;
  EXPECT_NE(out.find("Processara \\central\\se_movnf"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(work + "/tmp/_mov.dbf"));

  const std::vector<std::string> rows = balance_rows(central + "se_prdlj.dbf");
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0], "10/2 7 20240105 20240401 2024-06-18 07:46:00 | 17 46 6 2 8 9 | 6 8 7 11 14 '-'");
  EXPECT_EQ(rows[5], "10/1 100 20240505 20240505 2024-06-18 07:45:30 | 9 3 0 0 0 7 | 3 0 0 0 0 '-'");
  EXPECT_EQ(testsupport::check_cdx_integrity(central + "se_prdlj.dbf"), "");
}

// The lines gathered in memory and the table built on disk give the same
// balances, over generated lines of every kind, date and direction.
TEST_F(Consolidation, MemoryAndDiskLinesGiveTheSameBalances) {
  make_table(central + "ve_sync.dbf", kRegistryFields, {store(1, "\\central\\"), store(2, "\\lojas\\l02\\")});
  std::vector<RowSpec> products;
  for (int p = 1; p <= 60; ++p) products.push_back(prod(p, p % 7, ymd(2024, 1, 1 + p % 28)));
  unsigned seed = 12345;
  auto next = [&seed](unsigned n) {
    // A fixed seed and unsigned arithmetic, which wraps by definition, make the sequence
    // repeatable. The high bits are used because the low ones of such a generator repeat after
    // short cycles.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const char* directions[] = {"E", "S", " "};
  const char* kinds[] = {"V", "B", "6", "C", "1", " "};
  for (const std::string& table_dir : {central, l02}) {
    std::vector<RowSpec> lines;
    for (int n = 0; n < 3000; ++n) {
      // One line in ten is undated; the others lie between 5 days after the run and 494 days
      // before it, so they reach every age band.
      const Date date = next(10) == 0 ? Date{} : ago(static_cast<int>(next(500)) - 5);
      // The order in which these arguments draw from the generator is up to the compiler, so the
      // lines may differ between builds. That does no harm: the tables are written once, and the
      // three variants read the same ones.
      lines.push_back(mov(1 + next(60), directions[next(3)], kinds[next(6)], next(10) == 0 ? 0 : 0.5 * next(20),
                          date, next(10), next(4), static_cast<double>(next(5)) - 1, next(20) == 0));
    }
    make_table(table_dir + "se_prod.dbf", kProdFields, products);
    make_table(table_dir + "se_movnf.dbf", kMovFields, lines);
  }
  const std::string balances = central + "se_prdlj";
  // Table and index are saved as a pair, since each variant must start from the same balances with
  // an index that matches them.
  std::filesystem::copy_file(balances + ".dbf", balances + ".dbf.orig");
  std::filesystem::copy_file(balances + ".cdx", balances + ".cdx.orig");
  testsupport::make_dirs(work + "/tmp");

  // In memory, on disk after a failure, and on disk because the lines would
  // take more bytes than their bound (a bound of 100 lines).
  struct Variant {
    stockroll::MemoryTableFault fault;
    std::size_t lines_bound;
    bool on_disk;
  };
  // The bound 0 means no override, as the first variant stays in memory with 3000 lines per table.
  // The third goes past its bound without any fault being set.
  const std::vector<Variant> variants = {{stockroll::MemoryTableFault::none, 0, false},
                                         {stockroll::MemoryTableFault::before_copy, 0, true},
                                         {stockroll::MemoryTableFault::none, 100 * stockroll::kMemoryBytesPerLine, true}};
  std::vector<std::vector<std::string>> results;
  for (const Variant& variant : variants) {
    // Removed so that the check below tells what this variant did, not an earlier one.
    std::filesystem::remove(work + "/tmp/_mov.dbf");
    for (const std::string& table_dir : {central, l02}) {
      // Without this, the second and third variants would find the tables unchanged and skip the
      // passes they are meant to compare.
      std::filesystem::remove(table_dir + "se_prod.sync");
      std::filesystem::remove(table_dir + "se_movnf.sync");
    }
    testsupport::copy_file(balances + ".dbf.orig", balances + ".dbf");
    testsupport::copy_file(balances + ".cdx.orig", balances + ".cdx");
    run_here(variant.fault, variant.lines_bound);
    results.push_back(balance_rows(balances + ".dbf"));
    EXPECT_EQ(testsupport::check_cdx_integrity(balances + ".dbf"), "");
    EXPECT_EQ(std::filesystem::exists(work + "/tmp/_mov.dbf"), variant.on_disk) << results.size();
  }
  // That is 121 rows: the five stored ones plus 60 products for each of two stores, less 10/2,
  // 20/2, 40/2 and 20/1, which existed already. The fifth stored row, 10/3, belongs to a store not
  // in this registry.
  ASSERT_EQ(results[0].size(), 5u + 2 * 60 - 4);  // 4 of the products had a row
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
}

TEST_F(Consolidation, LargeStockPassShowsProgressAndKeepsTheIndexSound) {
  make_table(central + "ve_sync.dbf", kRegistryFields, {store(2, "\\lojas\\l02\\")});
  std::filesystem::remove(l02 + "se_movnf.dbf");
  std::vector<RowSpec> products;
  // 7919 shares no factor with 2500, so the codes run through 1000 to 3499 once each, but
  // scattered: 1000, 1419, 1838 and so on. The index thus takes its keys out of order, which makes
  // insertions land all over it.
  for (int n = 0; n < 2500; ++n) products.push_back(prod(1000 + (n * 7919) % 2500, n % 13, ymd(2024, 1, 1)));
  make_table(l02 + "se_prod.dbf", kProdFields, products);
  set_mtime(l02 + "se_prod.dbf", 2024, 6, 18, 7, 42, 0);

  const ProgramResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Progress appears after each 1000 records: 1000 of 2500 is 40% and 2000 is 80%. Products with a
  // stock of 0 are counted too, since each of the 2500 codes is a new row.
  EXPECT_NE(r.out.find("Syncronizando Saldos Lojas... 40.00% 80.00% 100% \r\nAtualizou       2.500 registros"
                       "\r\nProcessou       2.500 registros em 0s"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(balance_rows(central + "se_prdlj.dbf").size(), 5u + 2500u);
  EXPECT_EQ(testsupport::check_cdx_integrity(central + "se_prdlj.dbf"), "");
}

}  // namespace

namespace {

// Stock values with more decimals than the balance field: a row counts as
// updated only when the value, rounded as the field write rounds it, differs.
TEST_F(Consolidation, StockWithMoreDecimalsThanTheBalanceCountsOnlyRealChanges) {
  make_table(central + "ve_sync.dbf", kRegistryFields, {store(2, "\\lojas\\l02\\")});
  // Leaves the stock pass alone, so no movement can change the stamps compared below.
  std::filesystem::remove(l02 + "se_movnf.dbf");
  std::vector<FieldDef> fields = kProdFields;
  // Four decimals here against three in the balance, so the incoming stock has to be rounded
  // before it is compared.
  fields[2] = {"PEATUAL", 'N', 12, 4};
  // 64.8325 is held as 64.83249...: the field write stores 64.833.
  make_table(l02 + "se_prod.dbf", fields,
             {prod(10, 64.8325, ymd(2024, 1, 1)), prod(20, -64.8325, ymd(2024, 1, 1)),
              prod(30, 2.0015, ymd(2024, 1, 1)), prod(40, 7.1234, ymd(2024, 1, 1))});
  set_mtime(l02 + "se_prod.dbf", 2024, 6, 18, 7, 42, 0);
  const Timestamp old = at(2024, 1, 1, "10:00:00");
  auto row = [&](double pcod, double stock) {
    return RowSpec{{{"PCOD", Value(pcod)}, {"FLOJA", Value(2)}, {"PEATUAL", Value(stock)}, {"FDATAREF", Value(old)}}};
  };
  make_table(central + "se_prdlj.dbf", kPrdljFields,
             {row(10, 64.833), row(20, -64.833), row(30, 2.002), row(40, 7.124)});
  add_tag(central + "se_prdlj.dbf", "se_prdlj", "Str(pcod,6)+str(fLoja,4)");

  const ProgramResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Atualizou           1 registros\r\nProcessou           4 registros"), std::string::npos)
      << r.out;
  const std::vector<std::string> rows = balance_rows(central + "se_prdlj.dbf");
  ASSERT_EQ(rows.size(), 4u);
  // Cut before the sums, as only stock, dates and stamp matter. The old stamp shows the row was
  // left alone, and the empty dates show that an existing balance does not take over the product's
  // registration date.
  EXPECT_EQ(rows[0].substr(0, rows[0].find(" |")), "10/2 64.833 -------- -------- 2024-01-01 10:00:00");
  EXPECT_EQ(rows[3].substr(0, rows[3].find(" |")), "40/2 7.123 -------- -------- 2024-06-18 07:42:00");
}

}  // namespace
