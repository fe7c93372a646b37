// The common library's table, document-number and time routines.
#pragma once

#include <string>
#include <string_view>

#include "common/record_map.h"
#include "xbase/engine.h"

// ---- Tables and records (act on the current work area) ----

// Opens `directory + table + ".dbf"` in a new work area under `alias`,
// exclusively when `mode` contains "EXCLUSIVE", otherwise as the engine's
// exclusive default says. With a tag: creates it from `key` when the index
// lacks it, then makes it the controlling order. An open refused because
// another process holds the table leaves an empty current work area (an error
// when a tag was asked for, or when `trapped` is set).
bool ABRA(std::string_view mode, std::string_view directory, std::string_view table,
          std::string_view alias, std::string_view tag = {}, std::string_view key = {},
          bool trapped = false);
// One append of a blank record to the current work area (locked when shared).
bool APPENDBLANK(bool trapped = false);
// One lock request for the current record.
bool REGLOCK();
// The current record as a record map (field order, upper-case names).
common::RecordMap SCATTER();
// Writes the map's entries that name fields of the current table. Every value
// is checked before any is written.
void GATHER(const common::RecordMap& map);

// ---- Document numbers ----
// The digits of the text, in order.
std::string SONUMEROS(std::string_view text);
// Their value zero-filled to `width` characters (0 when there are none); a
// value with more digits than the width shows as `width` asterisks.
std::string SONUMEROS(std::string_view text, int width);
bool CGC_OK(std::string_view text);
bool CPF_OK(std::string_view text);
std::string FORMATACNPJCPF(std::string_view text);

// ---- Elapsed time ----
std::string HHMMSS(double seconds);
