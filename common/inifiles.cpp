// The settings-file class and the settings lookup.
#include "common/inifiles.h"

#include <charconv>
#include <cmath>
#include <memory>

#include "common/text_reading.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace {

std::string lower_text(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Only A-Z change; accented letters and the bytes of UTF-8 sequences stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool blank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

// Leading spaces and tabs and trailing spaces go; a trailing tab stays.
std::string trim_setting(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  s.remove_prefix(first);
  // The text now starts with a character that is neither space nor tab, so this search cannot come
  // back empty-handed.
  const std::size_t last = s.find_last_not_of(' ');
  return std::string(s.substr(0, last + 1));
}

// The lines of the file: CR LF, CR and LF each end a line, and a last line
// without line end counts. A UTF-8 byte-order mark at the start is skipped.
std::vector<std::string_view> split_lines(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // The LF of a CR LF pair is skipped here; otherwise each such line end would yield an extra
    // empty line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Decimal text without blanks or exponent, as short as reads back exactly.
std::string number_text(double value) {
  // Negative zero also compares equal to 0, so it is stored as "0" and not "-0". Infinities and
  // NaN have no decimal form to store.
  if (value == 0 || !std::isfinite(value)) return "0";
  // Fixed notation can be long: the largest double has 309 digits before the point, and the
  // tiniest ones need over 320 characters, mostly zeros.
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : "0";
}

}  // namespace

TIniFile* TIniFile::New(std::string_view file_name) {
  if (blank(file_name)) {
    platform::error_write("No filename passed to TIniFile():New()");
    return nullptr;
  }
  file_name_ = std::string(file_name);
  // Emptied before the file is read, so an object loaded a second time keeps nothing of the first
  // file.
  contents_.clear();

  const std::string path = platform::native_path(file_name_);
  std::optional<std::string> text = platform::read_whole_file(path);
  if (!text) {
    // A missing file is created empty and stays; one that cannot be created
    // reads as empty, as the created file would.
    platform::create_empty_file(path);
    return this;
  }

  // The current section, always the last item (so that no later push_back
  // leaves it dangling); nullptr for the top level.
  Item* target = nullptr;
  for (std::string_view line : split_lines(*text)) {
    if (blank(line)) continue;
    // The bracket must be the very first character; an indented "[name]" is taken as a key line.
    // Text after "]" is dropped, and without "]" the rest of the line is the name.
    if (line.front() == '[') {
      std::string_view name = line.substr(1);
      const std::size_t close = name.find(']');
      if (close != std::string_view::npos) name = name.substr(0, close);
      Item section;
      section.section = true;
      section.name = std::string(name);
      contents_.push_back(std::move(section));
      target = &contents_.back();
      continue;
    }
    Entry entry;
    // Tested before the search for "=", so that ";a=1" stays a comment and is not found as a key.
    if (line.front() == ';') {
      entry.comment = true;
      entry.text = std::string(line);
    } else if (const std::size_t eq = line.find('='); eq != std::string_view::npos) {
      // The first "=" divides the line: "path = a=b" gives the key "path" and the value "a=b".
      entry.key = trim_setting(line.substr(0, eq));
      entry.text = trim_setting(line.substr(eq + 1));
    } else {
      // A line without "=" is a key with an empty value, kept untrimmed. Looking it up gives the
      // empty text, not the default.
      entry.key = std::string(line);
    }
    if (target != nullptr) {
      target->entries.push_back(std::move(entry));
    } else {
      Item item;
      item.entry = std::move(entry);
      contents_.push_back(std::move(item));
    }
  }
  return this;
}

TIniFile::Item* TIniFile::find_section(std::string_view section) {
  for (Item& item : contents_) {
    if (item.section && platform::names_match(item.name, section)) return &item;
  }
  return nullptr;
}

const TIniFile::Item* TIniFile::find_section(std::string_view section) const {
  for (const Item& item : contents_) {
    if (item.section && platform::names_match(item.name, section)) return &item;
  }
  return nullptr;
}

std::optional<std::string> TIniFile::ReadString(std::string_view section, std::string_view key,
                                                std::optional<std::string> def) const {
  if (blank(section)) {
    for (const Item& item : contents_) {
      if (!item.section && !item.entry.comment && platform::names_match(item.entry.key, key)) return item.entry.text;
    }
    return def;
  }
  // Only the first section of that name is searched. A key standing in a later section of the same
  // name is not found, and the default is returned.
  if (const Item* found = find_section(section)) {
    for (const Entry& e : found->entries) {
      if (!e.comment && platform::names_match(e.key, key)) return e.text;
    }
  }
  return def;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (blank(key)) {
    platform::error_write("Must specify an identifier");
    return;
  }
  Entry entry;
  entry.key = std::string(key);
  entry.text = std::string(value);
  if (blank(section)) {
    for (Item& item : contents_) {
      if (!item.section && !item.entry.comment && platform::names_match(item.entry.key, key)) {
        // Only the value changes; the entry keeps its position and the spelling of its key.
        item.entry.text = std::string(value);
        return;
      }
    }
    Item item;
    item.entry = std::move(entry);
    // Placed at the front because an item after a section would be written below that section's
    // line and belong to it at the next load.
    contents_.insert(contents_.begin(), std::move(item));
    return;
  }
  if (Item* found = find_section(section)) {
    for (Entry& e : found->entries) {
      if (!e.comment && platform::names_match(e.key, key)) {
        e.text = std::string(value);
        return;
      }
    }
    found->entries.push_back(std::move(entry));
    return;
  }
  Item item;
  item.section = true;
  item.name = std::string(section);
  item.entries.push_back(std::move(entry));
  contents_.push_back(std::move(item));
}

double TIniFile::ReadNumber(std::string_view section, std::string_view key, double def) const {
  // With a default given, ReadString always returns a text, so the dereference is valid here and
  // in ReadDate and ReadBool. The default makes the same trip through text as a stored value.
  return common::leading_number(*ReadString(section, key, number_text(def)));
}

void TIniFile::WriteNumber(std::string_view section, std::string_view key, double value) {
  WriteString(section, key, number_text(value));
}

xbase::Date TIniFile::ReadDate(std::string_view section, std::string_view key, xbase::Date def) const {
  const std::string text = *ReadString(section, key, def.dtos());
  // The length and digit tests come first because std::stoi throws on text that is no number.
  // "20240315" splits into 2024, 3 and 15; anything after the eighth character is ignored.
  if (text.size() < 8) return {};
  for (std::size_t i = 0; i < 8; ++i) {
    if (text[i] < '0' || text[i] > '9') return {};
  }
  return xbase::Date::from_ymd(std::stoi(text.substr(0, 4)), std::stoi(text.substr(4, 2)),
                               std::stoi(text.substr(6, 2)));
}

void TIniFile::WriteDate(std::string_view section, std::string_view key, xbase::Date value) {
  WriteString(section, key, value.dtos());
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // The comparison is exact, so ".T.", "1" or "true" read as false, even when the default is true.
  return *ReadString(section, key, def ? ".t." : ".f.") == ".t.";
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? ".t." : ".f.");
}

void TIniFile::WriteComment(std::string_view section, std::string_view identifier, std::string_view line) {
  Item* found = find_section(section);
  // A comment does not create its section; with no such section nothing is stored.
  if (found == nullptr) return;
  // The identifier "Host" gives the marker ";host:". The line is stored as the caller passes it,
  // so it must itself begin with the marker for a later call to replace it instead of adding
  // another.
  std::string marker(1, ';');
  marker.append(lower_text(identifier)).push_back(':');
  for (Entry& e : found->entries) {
    if (lower_text(e.text).starts_with(marker)) {
      e.text = std::string(line);
      return;
    }
  }
  Entry comment;
  comment.comment = true;
  comment.text = std::string(line);
  found->entries.push_back(std::move(comment));
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  if (blank(section)) {
    for (const Item& item : contents_) {
      if (!item.section && !item.entry.comment) keys.push_back(item.entry.key);
    }
  } else if (const Item* found = find_section(section)) {
    for (const Entry& e : found->entries) {
      if (!e.comment) keys.push_back(e.key);
    }
  }
  return keys;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const Item& item : contents_) {
    if (item.section) names.push_back(item.name);
  }
  return names;
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  Item* found = find_section(section);
  if (found == nullptr) return;
  for (auto it = found->entries.begin(); it != found->entries.end(); ++it) {
    if (!it->comment && platform::names_match(it->key, key)) {
      // Only the first match goes, so a later duplicate of the key becomes the one that lookups
      // find. The erase invalidates the loop's iterator, hence the immediate return.
      found->entries.erase(it);
      return;
    }
  }
}

void TIniFile::EraseSection(std::string_view section) {
  if (blank(section)) {
    // Comments before the first section stay, as do the sections themselves.
    std::erase_if(contents_, [](const Item& item) { return !item.section && !item.entry.comment; });
    return;
  }
  for (auto it = contents_.begin(); it != contents_.end(); ++it) {
    if (it->section && platform::names_match(it->name, section)) {
      contents_.erase(it);
      return;
    }
  }
}

void TIniFile::UpdateFile() const {
  // An object that has not loaded a file has no name to write to.
  if (file_name_.empty()) return;
  // Entries are rebuilt, not copied: "a = 1" in the file comes back as "a=1", while comments
  // return unchanged.
  auto entry_line = [](const Entry& e) { return e.comment ? e.text : e.key + "=" + e.text; };
  std::string out;
  for (const Item& item : contents_) {
    if (!item.section) {
      out += entry_line(item.entry) + "\r\n";
      continue;
    }
    out += "[" + item.name + "]\r\n";
    for (const Entry& e : item.entries) out += entry_line(e) + "\r\n";
    // The blank line after each section is skipped at the next load, so repeated loading and
    // saving does not pile up blank lines.
    out += "\r\n";
  }
  platform::replace_file(platform::native_path(file_name_), out);
}

namespace {
// Shared by every lookup of the process; null until the first XGETENV and again after
// forget_settings.
std::unique_ptr<TIniFile> g_settings;
}  // namespace

std::optional<std::string> XGETENV(std::string_view key, std::optional<std::string> def) {
  if (!g_settings) {
    // Loaded through a local pointer, so that an error raised by New leaves g_settings null and
    // the next lookup tries again instead of using a half-loaded object.
    auto settings = std::make_unique<TIniFile>();
    settings->New("vemo_getenv.ini");
    g_settings = std::move(settings);
  }
  return g_settings->ReadString("getenv", key, std::move(def));
}

std::string AS_DIRECTORY(std::string_view value) {
  std::string dir(value);
  // "C:\DATA" becomes "C:\DATA\". The empty value is left alone because a lone "\" would turn it
  // into the root directory.
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir;
}

namespace common {
void forget_settings() { g_settings.reset(); }
}  // namespace common
