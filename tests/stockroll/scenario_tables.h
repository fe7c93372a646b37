// Small store and central tables for the stockroll scenarios, written with
// the engine, and a text rendering of se_prdlj rows to compare against.
#pragma once

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/fileinfo.h"
#include "stockroll/report_text.h"
#include "support/make_table.h"
#include "xbase/engine.h"

namespace scenario {

using xbase::Date;
using xbase::FieldDef;
using xbase::Timestamp;
using xbase::Value;

// Each definition gives name, type, width and decimals. A row may leave fields out, as the
// generated products do with PNOME.
inline const std::vector<FieldDef> kProdFields = {
    {"PCOD", 'N', 6, 0}, {"PNOME", 'C', 20, 0}, {"PEATUAL", 'N', 12, 3}, {"PDATACAD", 'D', 8, 0}};

inline const std::vector<FieldDef> kMovFields = {
    {"PCOD", 'N', 6, 0},     {"MFGES", 'C', 1, 0},  {"MTIPOVEN", 'C', 1, 0}, {"MQUANT", 'N', 12, 3},
    {"MDATA", 'D', 8, 0},    {"MCODFORC", 'N', 6, 0}, {"MFNUM", 'N', 10, 0},  {"FNUMPED", 'N', 12, 0},
    {"MVALOR", 'N', 14, 2}};

// balance_rows reads each of these fields by name, so a field added or renamed here needs the same
// change there, and in the expected texts.
inline const std::vector<FieldDef> kPrdljFields = {
    {"PCOD", 'N', 6, 0},   {"FLOJA", 'N', 4, 0},  {"PEATUAL", 'N', 12, 3}, {"PDATACAD", 'D', 8, 0},
    {"PDATACOMP", 'D', 8, 0}, {"FDATAREF", '@', 8, 0}, {"SE", 'N', 12, 3}, {"SS", 'N', 12, 3},
    {"SEBAL", 'N', 12, 3}, {"SSBAL", 'N', 12, 3}, {"SETF", 'N', 12, 3}, {"SSTF", 'N', 12, 3},
    {"SST1", 'N', 12, 3},  {"SST2", 'N', 12, 3},  {"SST3", 'N', 12, 3},  {"SST4", 'N', 12, 3},
    {"SST5", 'N', 12, 3},  {"TENDENCIA", 'C', 1, 0}};

inline const std::vector<FieldDef> kRegistryFields = {
    {"FLOJA", 'I', 4, 0}, {"DIRETORIO", 'C', 50, 0}, {"FDATAREF", '@', 8, 0}};

using RowSpec = testsupport::TableRow;
using testsupport::add_tag;
using testsupport::make_table;

// Sets a file's last write to a local date and time.
inline void set_mtime(const std::string& path, int y, int mo, int d, int h, int mi, int s) {
  platform::set_last_write(path, {y, mo, d, h, mi, s, 0});
}

// Returns -1 when the size can't be read, for instance for a missing file; the error_code overload
// keeps that from throwing.
inline long file_size(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<long>(size);
}

// An empty date becomes eight dashes, as wide as the yyyymmdd text of a real one, so columns stay
// aligned.
inline std::string date_text(Date d) { return d.empty() ? "--------" : d.dtos(); }

// Prints six significant digits and drops trailing zeros: 5.000 becomes 5, and 1234.567 becomes
// 1234.57. Values that differ only beyond the sixth digit therefore render alike.
inline std::string number_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// One line per row of se_prdlj: "pcod/floja peatual pdatacad pdatacomp
// fdataref | se ss sebal ssbal setf sstf | sst1..sst5 tendencia [deleted]".
inline std::vector<std::string> balance_rows(const std::string& path) {
  // Uses the shared engine under an alias of its own, which is closed again before returning so
  // that the next call can open it.
  auto& e = xbase::engine();
  xbase::WorkArea& a = e.open(path, "_scenario", false);
  std::vector<std::string> lines;
  // Walks record numbers, which start at 1, instead of an index. The lines thus show the physical
  // order, and deleted rows can appear with their mark.
  for (std::uint32_t n = 1; n <= a.rec_count(); ++n) {
    a.go_to(n);
    // An empty timestamp is rendered as a single dash, which tells a row without a reference time
    // from one that has it.
    const Timestamp ts = a.get("FDATAREF").timestamp();
    std::string line = number_text(a.get("PCOD").num()) + "/" + number_text(a.get("FLOJA").num()) + " " +
                       number_text(a.get("PEATUAL").num()) + " " + date_text(a.get("PDATACAD").date()) + " " +
                       date_text(a.get("PDATACOMP").date()) + " " +
                       (ts.empty() ? std::string("-") : stockroll::timestamp_text(ts)) + " |";
    for (const char* f : {"SE", "SS", "SEBAL", "SSBAL", "SETF", "SSTF"}) line += " " + number_text(a.get(f).num());
    line += " |";
    for (const char* f : {"SST1", "SST2", "SST3", "SST4", "SST5"}) line += " " + number_text(a.get(f).num());
    line += " '" + a.get("TENDENCIA").text() + "'";
    if (a.deleted()) line += " deleted";
    lines.push_back(line);
  }
  e.close("_scenario");
  return lines;
}

}  // namespace scenario
