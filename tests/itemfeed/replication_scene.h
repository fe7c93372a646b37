// A store laid out in a temporary directory for end-to-end runs of itemfeed:
// the drive root (DRIVE_ROOT) with the live and SPED data directories and the
// purchase sources, and the working directory with "ftp/rec" and the settings.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/common.h"
#include "itemfeed/record_digest.h"
#include "itemfeed/table_replication.h"
#include "itemfeed/tables.h"
#include "support/cdx_integrity.h"
#include "support/make_table.h"
#include "support/process_state.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"

namespace scene {

namespace fs = std::filesystem;
using xbase::Date;
using xbase::FieldDef;
using xbase::Value;

inline const std::string SAMPLES = std::string(FIXTURES_DIR) + "/system/";

struct Row {
  std::vector<Value> values;
  bool deleted = false;
};

// Creates a table (replacing one) with the rows and, optionally, one tag. A
// row's values stand in field order; a nil value leaves its field blank.
inline void make_table(const std::string& path, const std::vector<FieldDef>& fields,
                       const std::vector<Row>& rows, const std::string& tag = {},
                       const std::string& key = {}) {
  std::vector<testsupport::TableRow> named;
  for (const Row& row : rows) {
    testsupport::TableRow& out = named.emplace_back();
    out.deleted = row.deleted;
    for (std::size_t i = 0; i < row.values.size(); ++i) {
      if (!row.values[i].is_nil()) out.values.emplace_back(fields[i].name, row.values[i]);
    }
  }
  testsupport::make_table(path, fields, named, tag, key);
}

// Every record as its rendered record map followed by "X"/"N".
inline std::vector<std::string> rows_of(const std::string& path) {
  auto& engine = xbase::engine();
  xbase::WorkArea& area = engine.open(path, "scene_read", true);
  std::vector<std::string> rows;
  for (std::uint32_t n = 1; n <= area.rec_count(); ++n) {
    area.go_to(n);
    rows.push_back(itemfeed::render_record_map(SCATTER()) + (area.deleted() ? "X" : "N"));
  }
  engine.close("scene_read");
  return rows;
}

// One record as a map, with its deleted flag under "_DELETED".
inline common::RecordMap record_of(const std::string& path, std::uint32_t recno) {
  auto& engine = xbase::engine();
  xbase::WorkArea& area = engine.open(path, "scene_read", true);
  area.go_to(recno);
  common::RecordMap map = SCATTER();
  map.set("_DELETED", Value(area.deleted()));
  engine.close("scene_read");
  return map;
}

// Copies a sample table (with its index and memo files) under a new name.
inline void copy_sample(const std::string& sample, const std::string& dir, const std::string& name) {
  for (const char* ext : {".dbf", ".cdx", ".fpt"}) {
    if (fs::exists(SAMPLES + sample + ext)) testsupport::copy_file(SAMPLES + sample + ext, dir + "/" + name + ext);
  }
}

// Structure of a sample table.
// One received table synchronised for store 2 into \vovozi\ and
// \vadod_ared\, its console lines dropped.
inline void replicate_quietly(const std::string& table) {
  testsupport::CaptureOutput quiet;
  itemfeed::ReplicationRun run;
  run.live_dir = "\\vovozi\\";
  run.sped_dir = "\\vadod_ared\\";
  run.store = 2;
  itemfeed::BREPLICATABELA(run, itemfeed::RECEIVE_DIR, table);
}

inline std::vector<FieldDef> fields_of(const std::string& sample) {
  testsupport::TempDir tmp;
  copy_sample(sample, tmp.path(), "t");
  auto& engine = xbase::engine();
  xbase::WorkArea& area = engine.open(tmp / "t.dbf", "scene_struct", true);
  std::vector<FieldDef> fields;
  for (std::size_t i = 0; i < area.field_count(); ++i) fields.push_back(area.field(i));
  engine.close("scene_struct");
  return fields;
}

// Moves a file's last-write time by whole minutes, so that a change stamp
// sees the change whatever minute the test runs in.
inline void touch_minutes(const std::string& path, int minutes) {
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::minutes(minutes));
}

inline std::string today(int plus_days = 0) {
  std::time_t t = std::time(nullptr) + plus_days * 86400;
  const std::tm tm = *std::localtime(&t);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Console lines of a run, each without its "YYYY/MM/DD HH:MM " prefix.
inline std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while ((pos = out.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    std::size_t end = out.find("\r\n", pos);
    std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (line.size() >= 17 && line[4] == '/' && line[7] == '/' && line[13] == ':') line = line.substr(17);
    lines.push_back(line);
  }
  return lines;
}

// The first `n` lines.
inline std::vector<std::string> head(const std::vector<std::string>& lines, std::size_t n) {
  return std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(std::min(n, lines.size())));
}

// The first lines of a run in which se_und alone changed: its two
// synchronisations, each with its summary.
inline std::vector<std::string> units_only_lines(const std::string& live_summary, const std::string& sped_summary) {
  return {"sem mudancas em ftp\\rec\\se_prod",         "sem mudancas em ftp\\rec\\se_prdlj",
          "Atualizando \\vovozi\\se_und... 100% ",      live_summary,
          "Atualizando \\vadod_ared\\se_und... 100% ", sped_summary,
          "sem mudancas em ftp\\rec\\se_undv"};
}

inline const std::vector<std::string> OTHER_TABLES = {"se_und", "se_undv",      "se_r",    "se_rm",
                                                      "sccpfab", "sccpfor", "www_sessions", "sf_vend", "cadcdbar"};
inline std::string dest_name(const std::string& t) { return t == "sccpfor" ? "dp_forn" : t; }

// ---- the store ----

inline std::vector<FieldDef> prod_fields(bool received) {
  std::vector<FieldDef> f = {{"PCOD", 'N', 6, 0},      {"PNOME", 'C', 20, 0},     {"PEATUAL", 'N', 12, 3},
                             {"PEATBAL", 'N', 12, 3},  {"PEAT_INF", 'N', 12, 3},  {"PDATABAL", 'D', 8, 0},
                             {"PDATACAD", 'D', 8, 0},  {"PFGLPRE", 'C', 1, 0},    {"PVLUVENDA", 'N', 12, 2},
                             {"PDATAALTER", 'D', 8, 0}};
  if (received) {
    f.push_back({"PVND002", 'N', 12, 2});
  } else {
    f.push_back({"PLOCAL", 'C', 10, 0});  // a field only the store has
  }
  return f;
}

inline Date ymd(int y, int m, int d) { return Date::from_ymd(y, m, d); }

inline std::vector<Row> received_products() {
  auto p = [](int cod, const char* name, const char* flag, double price, double own, bool del = false) {
    return Row{{Value(cod), Value(name), Value(99.0), Value(98.0), Value(97.0), Value(ymd(2024, 1, 1)),
                Value(ymd(2019, 1, 1)), Value(flag), Value(price), Value(ymd(2024, 5, 1)), Value(own)},
               del};
  };
  // ARROZ: the central's flag "N" reaches a store whose own flag is not "N".
  // MILHO: new at the store and deleted at the central.
  return {p(100, "ARROZ", "N", 10, 12),  p(200, "FEIJAO", "S", 8, 9.5), p(300, "ACUCAR", "S", 5, 0),
          p(400, "CAFE", "S", 20, 21),   p(500, "SAL", "S", 2, 0, true), p(600, "OLEO", "S", 7, 0, true),
          p(800, "MILHO", "S", 3, 0, true)};
}

inline std::vector<Row> store_products() {
  auto p = [](int cod, const char* flag, double price, double stock, bool del = false) {
    return Row{{Value(cod), Value("LOCAL"), Value(stock), Value(11.0), Value(12.0), Value(ymd(2023, 12, 31)),
                Value(ymd(2020, 1, 1)), Value(flag), Value(price), Value(ymd(2023, 1, 1)), Value("KEEP")},
               del};
  };
  return {p(100, "S", 9, 5), p(200, "N", 7, 5), p(300, "N", 4, 5), p(500, "S", 2, 0), p(600, "S", 7, 3, true),
          p(700, "S", 1, 1)};
}

inline std::vector<FieldDef> prdlj_fields() {
  return {{"PCOD", 'N', 6, 0},  {"FLOJA", 'N', 4, 0},    {"PEATUAL", 'N', 12, 3}, {"PDATACAD", 'D', 8, 0},
          {"PDATACOMP", 'D', 8, 0}, {"FDATAREF", '@', 8, 0}, {"SE", 'N', 12, 3},   {"SS", 'N', 12, 3},
          {"SEBAL", 'N', 12, 3}, {"SSBAL", 'N', 12, 3},  {"SETF", 'N', 12, 3},    {"SSTF", 'N', 12, 3},
          {"TENDENCIA", 'C', 1, 0}};
}

inline Row balance(int cod, int store, Date cad, Date comp) {
  const xbase::Timestamp ref{ymd(2024, 6, 1).jdn, 8 * 3600000};
  return Row{{Value(cod), Value(store), Value(3.0), Value(cad), Value(comp), Value(ref), Value(1.0), Value(2.0),
              Value(3.0), Value(4.0), Value(5.0), Value(6.0), Value("+")}};
}

inline std::vector<Row> received_balances() {
  return {balance(10, 1, ymd(2024, 3, 1), ymd(2024, 3, 5)), balance(10, 2, ymd(2024, 3, 1), ymd(2024, 3, 5)),
          balance(20, 2, Date{}, Date{}),                   balance(30, 3, ymd(2024, 3, 1), ymd(2024, 3, 5)),
          balance(40, 2, ymd(2024, 3, 1), ymd(2024, 3, 5)), balance(10, 3, ymd(2024, 3, 1), ymd(2024, 3, 5))};
}

inline std::vector<FieldDef> movnf_fields() {
  return {{"PCOD", 'N', 6, 0}, {"MFGES", 'C', 1, 0}, {"MTIPOVEN", 'C', 1, 0}, {"MQUANT", 'N', 12, 3},
          {"MDATA", 'D', 8, 0}};
}

inline std::vector<Row> store_movements() {
  auto m = [](int cod, const char* dir, const char* type, double q, Date d, bool del = false) {
    return Row{{Value(cod), Value(dir), Value(type), Value(q), Value(d)}, del};
  };
  return {m(10, "E", "1", 5, ymd(2024, 2, 10)), m(10, "S", "V", 2, ymd(2024, 2, 11)),
          m(20, "S", "V", 1, ymd(2024, 5, 1)),  m(10, "E", "B", 7, ymd(2024, 1, 5)),
          m(10, "E", "6", 3, ymd(2024, 4, 1)),  m(20, "E", "1", 10, Date{}),
          m(10, "S", "6", 1, ymd(2024, 4, 2)),  m(10, "E", "1", 4, ymd(2024, 4, 10), true),
          m(20, "E", "1", 6, ymd(2024, 5, 3)),  m(30, "S", "V", 9, ymd(2024, 5, 3))};
}

class Store {
 public:
  testsupport::TempDir root;
  const std::string drive = root / "drive";
  const std::string work = root / "work";
  const std::string live = drive + "/vovozi";
  const std::string sped = drive + "/vadod_ared";
  const std::string rec = work + "/ftp/rec";
  const std::string purchases = drive + "/vovozi/ftp/rec";

  explicit Store(const std::string& settings = "LOJA=2") {
    for (const std::string& d : {live, sped, rec, purchases}) testsupport::make_dirs(d);
    write_settings(settings);
    make_table(rec + "/se_prod.dbf", prod_fields(true), received_products());
    make_table(rec + "/se_prdlj.dbf", prdlj_fields(), received_balances());
    for (const std::string& t : OTHER_TABLES) copy_sample(t, rec, t);
    for (const std::string& dir : {live, sped}) {
      make_table(dir + "/se_prod.dbf", prod_fields(false), store_products(), "seip_c", "pcod");
      make_table(dir + "/se_prdlj.dbf", prdlj_fields(), {balance(1, 1, Date{}, Date{}), balance(2, 2, Date{}, Date{}),
                                                        balance(3, 3, Date{}, Date{}), balance(4, 2, Date{}, Date{})});
      make_table(dir + "/se_movnf.dbf", movnf_fields(), store_movements());
      for (const std::string& t : OTHER_TABLES) copy_sample(t, dir, dest_name(t));
      // Purchase destinations, empty: purchase replication finds nothing to add.
      for (const char* t : {"sf_fatf", "sccpped", "sccpfor"}) make_table(dir + "/" + t + ".dbf", fields_of(t), {});
    }
    for (const char* t : {"sf_fatf", "se_movnf", "se_prod", "sccpped", "sccpfor"}) {
      make_table(purchases + "/" + t + ".dbf", fields_of(t), {});
    }
  }

  void write_settings(const std::string& lines) {
    std::string text = "[getenv]\r\n";
    std::size_t start = 0;
    while (start < lines.size()) {
      std::size_t end = lines.find('\n', start);
      text += lines.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\r\n";
      if (end == std::string::npos) break;
      start = end + 1;
    }
    testsupport::write_file(work + "/vemo_getenv.ini", lines.empty() ? "[getenv]\r\n" : text);
  }

  testsupport::ProgramResult run(const std::string& day = today(), const std::string& time = "10:00:00") {
    return testsupport::run_program(ITEMFEED_BIN, work, {{"DRIVE_ROOT", drive}, {"FIXED_NOW", day + " " + time}});
  }
};

// Runs itemfeed while this process holds the lock of one row of a table.
inline testsupport::ProgramResult run_holding_row(Store& s, const std::string& table, std::uint32_t recno) {
  auto& engine = xbase::engine();
  xbase::WorkArea& holder = engine.open(table, "holder", false);
  holder.go_to(recno);
  EXPECT_TRUE(holder.lock_record());
  const auto r = s.run();
  engine.close("holder");
  return r;
}

// Size and last-write time of every file below a directory.
inline std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> snapshot(const std::string& dir) {
  std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[e.path().string()] = {e.file_size(), e.last_write_time()};
  }
  return files;
}

// Every index file of the tables in the directories keeps its invariants.
inline void expect_sound_indexes(const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() != ".dbf") continue;
      fs::path cdx = e.path();
      cdx.replace_extension(".cdx");
      if (fs::exists(cdx)) {
        EXPECT_EQ(testsupport::check_cdx_integrity(e.path().string()), "") << e.path();
      }
    }
  }
}

}  // namespace scene
