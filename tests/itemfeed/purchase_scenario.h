// A small world for purchase-replication tests: a drive root in a temporary
// directory with the central's purchase tables in "c:\vovozi\ftp\rec\", the
// SPED ("\sped\") and live ("\live\") data directories, and a working
// directory with its settings file. Tables are built with the engine itself,
// with the field layout of the real tables (a few fields only).
#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/inifiles.h"
#include "common/journal_recovery.h"
#include "common/record_map.h"
#include "itemfeed/purchase_undo.h"
#include "output/output.h"
#include "platform/paths.h"
#include "support/cdx_integrity.h"
#include "support/child_role.h"
#include "support/make_table.h"
#include "support/process_state.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"
#include "xbase/recovery.h"

namespace purchase_test {

using Fields = std::vector<xbase::FieldDef>;
using Row = testsupport::TableRow;
using testsupport::make_table;

inline const char* kSource = "c:\\vovozi\\ftp\\rec\\";
inline const char* kSped = "\\sped\\";
inline const char* kLive = "\\live\\";

inline Fields invoice_fields() {
  return {{"FCHAVENFE", 'C', 44}, {"FNUM", 'N', 10},     {"FLOJA", 'N', 4},
          {"FCNPJCPF", 'C', 20},  {"PFDATAEMI", 'D', 8}, {"PFFOR", 'N', 6},
          {"PFNUM", 'N', 10},     {"PFNUMPED", 'N', 12}, {"FCLI", 'N', 6},
          {"FVLTOTAL", 'N', 14, 2}};
}
inline Fields line_fields() {
  return {{"PCOD", 'N', 6},       {"MFGES", 'C', 1},    {"MTIPOVEN", 'C', 1},
          {"MQUANT", 'N', 12, 3}, {"MDATA", 'D', 8},    {"MCODFORC", 'N', 6},
          {"MFNUM", 'N', 10},     {"FNUMPED", 'N', 12}, {"MVALOR", 'N', 14, 2},
          {"PVLUVENDA", 'N', 12, 2}, {"PVLUVEN4", 'N', 12, 2}};
}
inline Fields product_fields() {
  return {{"PCOD", 'N', 6},         {"PNOME", 'C', 40},      {"PEATUAL", 'N', 12, 3},
          {"PEATBAL", 'N', 12, 3},  {"PEAT_INF", 'N', 12, 3}, {"PDATABAL", 'D', 8},
          {"PDATACAD", 'D', 8},     {"PFGLPRE", 'C', 1},      {"PVLUVENDA", 'N', 12, 2},
          {"PDATAALTER", 'D', 8},   {"PVLUVEN3", 'N', 14, 4}, {"PVLUVEN4", 'N', 12, 2}};
}
inline Fields payable_fields() {
  return {{"CP_NUM_PED", 'C', 12}, {"CP_COD_FOR", 'N', 6}, {"PFNUM", 'N', 10}, {"CP_VALOR", 'N', 14, 2}};
}
inline Fields supplier_fields() {
  return {{"CP_CGC", 'C', 18}, {"CP_COD_FOR", 'N', 6}, {"CP_NOME", 'C', 40}};
}

inline xbase::Date ymd(int y, int m, int d) { return xbase::Date::from_ymd(y, m, d); }

struct Stored {
  bool deleted = false;
  std::map<std::string, xbase::Value> values;
  double num(const std::string& f) const { return values.at(f).num(); }
  std::string text(const std::string& f) const {
    std::string t = values.at(f).text();
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
  }
};

// Every row of the table in record order, deleted ones included.
inline std::vector<Stored> read_table(const std::string& path) {
  xbase::Engine& engine = xbase::engine();
  testsupport::ScopedHideDeleted shown(false);
  xbase::WorkArea& area = engine.open(path, "_read", false);
  std::vector<Stored> rows;
  for (area.go_top(); !area.eof(); area.skip()) {
    Stored s;
    s.deleted = area.deleted();
    for (std::size_t i = 0; i < area.field_count(); ++i) s.values[area.field(i).name] = area.get(i);
    rows.push_back(std::move(s));
  }
  engine.close("_read");
  return rows;
}

inline std::vector<Stored> live_rows(const std::string& path) {
  std::vector<Stored> rows;
  for (Stored& s : read_table(path)) {
    if (!s.deleted) rows.push_back(std::move(s));
  }
  return rows;
}

// The drive root, the working directory (made current) and the settings.
class World {
 public:
  World()
      : drive_(std::make_unique<testsupport::ScopedEnv>("DRIVE_ROOT", dir_.path().c_str())) {
    for (const char* sub : {"vovozi/ftp/rec", "sped", "live", "work"}) testsupport::make_dirs(dir_ / sub);
    cwd_ = std::make_unique<testsupport::ScopedCwd>(dir_ / "work");
    settings("LOJA=2");
    xbase::engine().close_all();
    xbase::engine().set_exclusive_default(false);
  }
  ~World() {
    xbase::engine().close_all();
    xbase::engine().set_hide_deleted(false);
    common::forget_settings();
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Rewrites the settings file (lines of the "getenv" section, CR LF ends).
  void settings(const std::string& lines_with_lf) {
    std::string text = "[getenv]\r\n";
    for (char c : lines_with_lf + "\n") text += (c == '\n') ? std::string("\r\n") : std::string(1, c);
    testsupport::write_file(dir_ / "work/vemo_getenv.ini", text);
    common::forget_settings();
  }

  const std::string& root() const { return dir_.path(); }
  std::string native(const std::string& relative) const { return dir_ / relative; }

 private:
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::ScopedEnv> drive_;
  std::unique_ptr<testsupport::ScopedCwd> cwd_;
};

// Checks the index file of every table in a native directory.
inline void expect_sound_indexes(const std::string& native_dir) {
  xbase::engine().close_all();
  for (const auto& entry : std::filesystem::directory_iterator(native_dir)) {
    std::string ext = entry.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".dbf") continue;
    std::filesystem::path cdx = entry.path();
    cdx.replace_extension(".cdx");
    std::filesystem::path upper = entry.path();
    upper.replace_extension(".CDX");
    if (!std::filesystem::exists(cdx) && !std::filesystem::exists(upper)) continue;
    EXPECT_EQ(testsupport::check_cdx_integrity(entry.path().string()), "") << entry.path();
  }
}

// Rows of the five purchase tables.
inline const char* kKeyA = "41250433167844000180550010000041061983558600";  // supplier 3, CNPJ
inline const char* kKeyB = "35250538858862000122550010000041121964914625";  // supplier 4
inline const char* kKeyC = "35250500082196657263550010000041031370089369";  // supplier 5, CPF

inline Row invoice(const std::string& key, double number, double store, const std::string& document,
            double supplier, double order, bool deleted = false) {
  return {{{"FCHAVENFE", key},
           {"FNUM", number},
           {"FLOJA", store},
           {"FCNPJCPF", document},
           {"PFDATAEMI", ymd(2025, 4, 27)},
           {"PFFOR", supplier},
           {"PFNUM", number},
           {"PFNUMPED", order},
           {"FCLI", supplier},
           {"FVLTOTAL", 150.0}},
          deleted};
}

inline Row line(double product, const char* direction, const char* type, double quantity, double supplier,
         double number, double order, double value = 0, double sale = 0, double sale4 = 0) {
  return {{{"PCOD", product},
           {"MFGES", direction},
           {"MTIPOVEN", type},
           {"MQUANT", quantity},
           {"MDATA", ymd(2025, 4, 27)},
           {"MCODFORC", supplier},
           {"MFNUM", number},
           {"FNUMPED", order},
           {"MVALOR", value},
           {"PVLUVENDA", sale},
           {"PVLUVEN4", sale4}}};
}

inline Row product(double code, const char* name, double stock, xbase::Date registered, double sale = 0) {
  return {{{"PCOD", code},
           {"PNOME", name},
           {"PEATUAL", stock},
           {"PEATBAL", 3.0},
           {"PEAT_INF", 1.0},
           {"PDATABAL", ymd(2024, 1, 1)},
           {"PDATACAD", registered},
           {"PVLUVENDA", sale}}};
}

inline Row payable(const char* title, double supplier, double number) {
  return {{{"CP_NUM_PED", title}, {"CP_COD_FOR", supplier}, {"PFNUM", number}, {"CP_VALOR", 75.0}}};
}

inline Row supplier(const char* document, double code, const char* name, bool deleted = false) {
  return {{{"CP_CGC", document}, {"CP_COD_FOR", code}, {"CP_NOME", name}}, deleted};
}

inline std::vector<Row> central_suppliers() {
  return {supplier("43.693.119/0001-08", 1, "DISTRIBUIDORA SAO JOSE"),
          supplier("56.027.511/0001-51", 2, "ATACADAO BOA VISTA"),
          supplier("33.167.844/0001-80", 3, "LATICINIOS SERRA AZUL"),
          supplier("38.858.862/0001-22", 4, "COMERCIAL MINEIRA"),
          supplier("821.966.572-63    ", 5, "JOSE ROBERTO ALVES")};
}

// The tables of one directory (the central's or a destination's).
inline void make_directory_tables(const std::string& dir, const std::vector<Row>& invoices,
                                  const std::vector<Row>& lines, const std::vector<Row>& products,
                                  const std::vector<Row>& payables, const std::vector<Row>& suppliers,
                                  bool with_tags) {
  make_table(dir + "sf_fatf", invoice_fields(), invoices, with_tags ? "sf_fatfn" : "",
             "fChaveNfe");
  make_table(dir + "se_movnf", line_fields(), lines, with_tags ? "seim_p" : "", "fnumped");
  make_table(dir + "se_prod", product_fields(), products, with_tags ? "seip_c" : "", "pcod");
  make_table(dir + "sccpped", payable_fields(), payables, with_tags ? "SCCPNPF" : "", "CP_NUM_PED");
  make_table(dir + "sccpfor", supplier_fields(), suppliers, with_tags ? "sccpcgc" : "", "cp_cgc");
}

// The destination holds supplier 1 of the central under its own code 1.
inline void make_destination(const std::string& dir, const std::vector<Row>& invoices = {},
                      const std::vector<Row>& suppliers = {supplier("43.693.119/0001-08", 1,
                                                                     "DISTRIBUIDORA SAO JOSE")}) {
  make_directory_tables(dir, invoices, {},
                        {product(101, "ARROZ", 5, ymd(2019, 1, 1), 7)}, {}, suppliers, true);
}

// One new invoice of store 2 (supplier 3, a valid CNPJ) with entry lines of
// an existing (101) and a new product (202), an exit line, a "C" line, two
// payables of which one is another supplier's, an invoice of store 3; both
// destinations hold product 101 and supplier 1 only.
inline void make_main_scenario() {
  make_directory_tables(
      kSource,
      {invoice(kKeyA, 4106, 2, "33167844000180", 3, 880018),
       invoice(kKeyB, 4112, 3, "38858862000122", 4, 880040)},
      {line(101, "E", "1", 10, 3, 4106, 880018, 50, 8, 9),
       line(202, "E", "1", 4, 3, 4106, 880018, 100, 12, 13),
       line(101, "S", "1", 2, 3, 4106, 880018),
       line(101, "E", "C", 7, 3, 4106, 880018),
       line(101, "E", "1", 6, 4, 4112, 880040)},
      {product(101, "ARROZ CENTRAL", 999, ymd(2020, 1, 1), 8),
       product(202, "FEIJAO", 555, ymd(2021, 2, 2), 12)},
      {payable("0000004106/1", 3, 4106), payable("0000004106/2", 1, 4106)}, central_suppliers(),
      false);
  for (const char* dest : {kSped, kLive}) make_destination(dest);
}

// What a destination holds once the invoice of the main scenario is written
// (rows taken back by an undo left aside).
inline void expect_main_invoice_written(const std::string& dir) {
  SCOPED_TRACE(dir);
  const auto invoices = live_rows(dir + "sf_fatf");
  ASSERT_EQ(invoices.size(), 1u);
  const auto suppliers = live_rows(dir + "sccpfor");
  ASSERT_EQ(suppliers.size(), 2u);
  // The supplier's code is its record number: 2, or later after an undo.
  const double code = suppliers[1].num("CP_COD_FOR");
  EXPECT_EQ(invoices[0].num("PFFOR"), code);
  const auto lines = live_rows(dir + "se_movnf");
  ASSERT_EQ(lines.size(), 2u);
  for (const Stored& l : lines) EXPECT_EQ(l.num("MCODFORC"), code);
  const auto payables = live_rows(dir + "sccpped");
  ASSERT_EQ(payables.size(), 1u);
  EXPECT_EQ(payables[0].num("CP_COD_FOR"), code);
  const auto products = live_rows(dir + "se_prod");
  ASSERT_EQ(products.size(), 2u);
  EXPECT_EQ(products[0].num("PEATUAL"), 15);
  EXPECT_EQ(products[1].num("PEATUAL"), 4);
  EXPECT_EQ(products[1].values.at("PDATABAL").date(), ymd(2025, 6, 1));
}

// The table's index checked against its records: "" or "<table>: <fault>".
inline std::string table_integrity(const std::string& table) {
  xbase::engine().close_all();
  const std::string fault = testsupport::check_cdx_integrity(platform::native_path(table));
  return fault.empty() ? std::string() : table + ": " + fault + "\n";
}

inline std::string joined(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& r : rows) out += r + "\n";
  return out;
}

// The rows that are not deleted, in a stable order, with supplier codes (the
// record numbers of the suppliers, new after an invoice was taken back and
// taken again) shown as the supplier's document.
// A record a power cut left unwritten between two written ones holds no
// value at all.
inline bool never_written(const Stored& s) {
  return std::all_of(s.values.begin(), s.values.end(), [](const auto& field) {
    const xbase::Value& v = field.second;
    return (v.is_number() && v.num() == 0) || (v.is_date() && v.date().empty()) ||
           (v.is_text() && v.text().find_first_not_of(std::string(" \0", 2)) == std::string::npos);
  });
}

inline std::string invoice_tables(const std::string& dir) {
  std::map<double, std::string> document;
  for (const Stored& s : purchase_test::live_rows(dir + "sccpfor")) document[s.num("CP_COD_FOR")] = s.text("CP_CGC");
  std::string out;
  for (const char* table : {"sf_fatf", "se_movnf", "se_prod", "sccpped", "sccpfor"}) {
    std::vector<std::string> rows;
    for (const Stored& s : purchase_test::live_rows(dir + table)) {
      if (never_written(s)) continue;
      std::string row;
      for (const auto& [name, value] : s.values) {
        row += name + "=";
        if (name == "CP_COD_FOR" || name == "MCODFORC" || name == "PFFOR" || name == "FCLI") {
          row += document.count(value.num()) ? document[value.num()] : "?" + std::to_string(value.num());
        } else if (value.is_number()) {
          row += std::to_string(value.num());
        } else if (value.is_date()) {
          row += value.date().dtos();
        } else if (value.is_text()) {
          row += s.text(name);
        }
        row += " ";
      }
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    out += std::string(table) + ":\n" + joined(rows) + table_integrity(dir + table + ".dbf");
  }
  return out;
}

// Locks a record of a table opened shared (args: table, record), writes "y"
// (locked) or "n" to the answer file (args[2]), lets the record go after
// args[3] milliseconds (when given) and holds on until killed.
inline const testsupport::ChildRole kLockHolderRole("purchase.hold_record", [](const testsupport::RoleArgs& a) {
  std::string answer = "n";
  xbase::WorkArea* area = nullptr;
  try {
    area = &xbase::engine().open(a[0], "_holder", false);
    area->go_to(static_cast<std::uint32_t>(std::stoul(a[1])));
    if (area->lock_record()) answer = "y";
  } catch (...) {
  }
  testsupport::signal_file(a[2], answer);
  if (a.size() > 3 && area != nullptr) {
    testsupport::wait_for_file(a[2] + ".never", std::chrono::milliseconds(std::stol(a[3])));
    area->unlock_all();
  }
  testsupport::wait_for_file(a[2] + ".never", std::chrono::minutes(10));
  return 0;
});

// Another process that holds the lock of one record of a table (opened
// shared) until the object is destroyed, or for `hold` only.
class LockHolder {
 public:
  LockHolder(const std::string& table, std::uint32_t recno,
             std::optional<std::chrono::milliseconds> hold = std::nullopt)
      : holder_(std::in_place, "purchase.hold_record", args(table, recno, hold)) {
    locked_ = testsupport::read_signal(answer_) == "y";
  }
  ~LockHolder() { release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool locked() const { return locked_; }
  void release() {
    if (!holder_) return;
    holder_->kill();
    holder_->wait();
    holder_.reset();
  }

 private:
  testsupport::RoleArgs args(const std::string& table, std::uint32_t recno,
                             std::optional<std::chrono::milliseconds> hold) const {
    testsupport::RoleArgs a = {table, std::to_string(recno), answer_};
    if (hold) a.push_back(std::to_string(hold->count()));
    return a;
  }

  testsupport::TempDir dir_;
  std::string answer_ = dir_ / "answer";
  std::optional<testsupport::RoleProcess> holder_;
  bool locked_ = false;
};

// itemfeed's start-up recovery with a store application taking the lock of
// a record of `table` as the first undo of an interrupted invoice begins
// (the tables are mended by then: that needs every record free), for `hold`
// or until the holder returned goes. No holder when nothing was undone.
inline std::unique_ptr<LockHolder> recover_with_record_held(const std::string& table, std::uint32_t recno,
                                                            std::optional<std::chrono::milliseconds> hold) {
  std::unique_ptr<LockHolder> other;
  common::RecoverySteps steps;
  steps.mend_table = [](const std::string& path, std::uint32_t before) { xbase::recover_table(path, before); };
  steps.undo = [&](const common::JournalEntry& entry) {
    if (entry.kind == purchase::INVOICE_UNIT && !other) {
      other = std::make_unique<LockHolder>(table, recno, hold);
      EXPECT_TRUE(other->locked());
    }
    purchase::undo_interrupted_invoice(entry);
  };
  steps.log = [](const std::string& line) { MSGCGI(line); };
  common::finish_interrupted_units(common::journal(), steps);
  return other;
}

}  // namespace purchase_test
