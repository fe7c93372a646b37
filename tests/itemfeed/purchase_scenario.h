// A small world for purchase-replication tests: a drive root in a temporary
// directory with the central's purchase tables in "c:\vovozi\ftp\rec\", the
// SPED ("\sped\") and live ("\live\") data directories, and a working
// directory with its settings file. Tables are built with the engine itself,
// with the field layout of the real tables (a few fields only).
#pragma once

#include <map>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/inifiles.h"
#include "common/record_map.h"
#include "support/process_state.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"

namespace purchase_test {

using Fields = std::vector<xbase::FieldDef>;
using Values = std::vector<std::pair<std::string, xbase::Value>>;

struct Row {
  Values values;
  bool deleted = false;
};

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

// Creates the table (replacing it) with its rows, and the tag when named.
inline void make_table(const std::string& path, const Fields& fields, const std::vector<Row>& rows,
                       const std::string& tag = {}, const std::string& key = {}) {
  xbase::Engine& engine = xbase::engine();
  engine.create_table(path, fields);
  xbase::WorkArea& area = engine.open(path, "_make", true);
  if (!tag.empty()) area.create_tag(tag, key);
  for (const Row& row : rows) {
    area.append_blank();
    for (const auto& [name, value] : row.values) area.put(name, value);
    if (row.deleted) area.delete_record();
  }
  area.commit();
  engine.close("_make");
}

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
  const bool hide = engine.hide_deleted();
  engine.set_hide_deleted(false);
  xbase::WorkArea& area = engine.open(path, "_read", false);
  std::vector<Stored> rows;
  for (area.go_top(); !area.eof(); area.skip()) {
    Stored s;
    s.deleted = area.deleted();
    for (std::size_t i = 0; i < area.field_count(); ++i) s.values[area.field(i).name] = area.get(i);
    rows.push_back(std::move(s));
  }
  engine.close("_read");
  engine.set_hide_deleted(hide);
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

}  // namespace purchase_test
