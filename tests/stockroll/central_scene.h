// A small central for the crash and lock tests of stockroll: the registry
// with store 2, balances of which some change and some rows are to be added,
// and the store's products and movement lines.
#pragma once

#include <string>
#include <vector>

#include "platform/file.h"
#include "scenario_tables.h"
#include "support/temp_dir.h"

namespace scenario {

inline const Date kToday = Date::from_ymd(2024, 6, 18);
inline Date ago(int days) { return Date{kToday.jdn - days}; }

inline RowSpec mov(double pcod, const char* fges, const char* kind, double q, Date date) {
  return {{{"PCOD", Value(pcod)}, {"MFGES", Value(fges)}, {"MTIPOVEN", Value(kind)}, {"MQUANT", Value(q)},
           {"MDATA", Value(date)}, {"FNUMPED", Value(1)}}};
}
inline RowSpec prod(double pcod, double stock, Date registered) {
  return {{{"PCOD", Value(pcod)}, {"PEATUAL", Value(stock)}, {"PDATACAD", Value(registered)}}};
}
inline RowSpec balance(double pcod, int store, double stock) {
  return {{{"PCOD", Value(pcod)}, {"FLOJA", Value(store)}, {"PEATUAL", Value(stock)}, {"SE", Value(1)}}};
}

// The central with store 2: balances of which some change, some rows to add.
struct Central {
  testsupport::TempDir dir;
  std::string root = dir / "root";
  std::string work = dir / "work";
  int products = 14;  // in the store's se_prod

  void lay_out() {
    const std::string central = root + "/central/";
    const std::string l02 = root + "/l02/";
    for (const std::string& d : {work, central, l02}) testsupport::make_dirs(d);
    testsupport::write_file(work + "/vemo_getenv.ini", "[getenv]\r\nSYNC_DIRETORIO_DA_CENTRAL=\\central\\\r\n");
    make_table(central + "ve_sync.dbf", kRegistryFields, {{{{"FLOJA", Value(2)}, {"DIRETORIO", Value("\\l02\\")}}}});
    make_table(central + "se_prdlj.dbf", kPrdljFields,
               {balance(10, 2, 1), balance(20, 2, 2), balance(10, 3, 7), balance(30, 2, 3)});
    add_tag(central + "se_prdlj.dbf", "se_prdlj", "Str(pcod,6)+str(fLoja,4)");
    std::vector<RowSpec> items, lines;
    for (int p = 1; p <= products; ++p) items.push_back(prod(p * 10, p, Date::from_ymd(2024, 1, (p - 1) % 28 + 1)));
    make_table(l02 + "se_prod.dbf", kProdFields, items);
    for (int p = 1; p <= 6; ++p) {
      lines.push_back(mov(p * 10, "E", "1", p + 3, ago(400 - p)));
      lines.push_back(mov(p * 10, "S", "V", p, ago(p * 40)));
    }
    make_table(l02 + "se_movnf.dbf", kMovFields, lines);
  }
  // Store tables as the transport left them, whatever the copy did to their times.
  // (The central's own, when it has them.)
  void stamp_store_tables() const {
    for (const char* dir : {"/l02/", "/central/"}) {
      if (!platform::native_file_exists(root + dir + "se_prod.dbf")) continue;
      set_mtime(root + dir + "se_prod.dbf", 2024, 6, 18, 7, 42, 0);
      set_mtime(root + dir + "se_movnf.dbf", 2024, 6, 18, 7, 46, 0);
    }
  }
};

}  // namespace scenario
