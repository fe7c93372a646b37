// The settings-file class TIniFile and the settings lookup XGETENV.
//
// A settings file is made of section lines ("[name]"), key lines
// ("key=value") and comment lines (";..."). TIniFile reads the whole file once
// (New), answers lookups from memory and writes its memory copy back over the
// file only when asked (UpdateFile). Section and key names match when they
// are equal after A-Z is changed to a-z; the first match, from the front, wins.
// A section argument that is empty or made only of spaces and tabs means the
// key entries that stand before the first section line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

class TIniFile {
 public:
  // Loads the file; a missing file is created empty. Lines end with CR LF,
  // CR or LF; a last line without line end counts; a UTF-8 byte-order mark at
  // the start is skipped. Raises platform::Error naming the file when it
  // exists but cannot be read. An empty name writes a notice to standard
  // error and gives nullptr, leaving the object as it was.
  TIniFile* New(std::string_view file_name);

  // The stored value, or `def` (nothing when no default was given). A key
  // present with an empty value gives the empty text.
  std::optional<std::string> ReadString(std::string_view section, std::string_view key,
                                        std::optional<std::string> def = std::nullopt) const;
  // Changes the first matching key, or adds it (at the front of the file for
  // the top level, at the end of its section, or in a new last section).
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

  // The value's leading number (sign, digits, decimals); 0 when it has none.
  double ReadNumber(std::string_view section, std::string_view key, double def) const;
  void WriteNumber(std::string_view section, std::string_view key, double value);
  // Dates are stored as YYYYMMDD; a text that is no valid date reads as empty.
  xbase::Date ReadDate(std::string_view section, std::string_view key, xbase::Date def) const;
  void WriteDate(std::string_view section, std::string_view key, xbase::Date value);
  // Logicals are stored as ".t." and ".f."; only ".t." reads as true.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  void WriteBool(std::string_view section, std::string_view key, bool value);

  // Replaces the entry of the section whose text begins with ";identifier:"
  // (compared in lower case), or adds the line as a comment at its end.
  void WriteComment(std::string_view section, std::string_view identifier, std::string_view line);

  std::vector<std::string> ReadSection(std::string_view section) const;
  std::vector<std::string> ReadSections() const;
  void DeleteKey(std::string_view section, std::string_view key);
  // With an empty section: every top-level key entry; else the first matching
  // section with all its entries.
  void EraseSection(std::string_view section);

  // Writes the memory copy over the file, lines ended by CR LF. A file that
  // cannot be created is left alone.
  void UpdateFile() const;

  const std::string& FileName() const { return file_name_; }

 private:
  // A key entry, or a comment line (no key, the whole line in `text`).
  struct Entry {
    bool comment = false;
    std::string key;
    std::string text;  // the value of a key entry, the line of a comment
  };
  // A top-level item: a key entry or comment standing before the first
  // section line, or a section.
  struct Item {
    bool section = false;
    Entry entry;                 // when !section
    std::string name;            // when section
    std::vector<Entry> entries;  // when section
  };

  Item* find_section(std::string_view section);
  const Item* find_section(std::string_view section) const;

  std::string file_name_;
  std::vector<Item> contents_;
};

// The value stored under `key` in section "getenv" of "vemo_getenv.ini" in the
// working directory, or `def` (nothing when no default was given). The file is
// read at the first lookup of the run and kept; a missing file is created empty.
std::optional<std::string> XGETENV(std::string_view key,
                                   std::optional<std::string> def = std::nullopt);

// A directory setting made fit to have file names appended: "\" is added when
// the value does not already end with "\" or "/"; an empty value stays empty.
std::string AS_DIRECTORY(std::string_view value);

namespace common {
// Drops the loaded settings, so that the next lookup reads the file again
// (tests; a program reads its settings once per run).
void forget_settings();
}  // namespace common
