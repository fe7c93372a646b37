// Escaped fields and checksummed lines of the recovery journal.
#include "common/journal_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace common {
namespace {

// Both hex16's format width and the offsets in sound_lines depend on this length, so they must
// change together.
constexpr std::size_t kSumDigits = 16;

// FNV-1a over the bytes: enough to tell a torn or mixed line from a whole one.
std::uint64_t checksum(std::string_view text) {
  // Starting from a nonzero basis, even an empty text has a nonzero sum.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

// Zero-padded to a fixed width and in lower case: sound_lines compares the digits as text, so a
// sum in upper case would not match.
std::string hex16(std::uint64_t v) {
  char buf[kSumDigits + 1];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string join_fields(const std::vector<std::string>& fields) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (const std::string& field : fields) {
    // A field already written leaves at least its '=' in `out`, so this test holds even after an
    // empty one: {"", "a b"} gives "= =a%20b".
    if (!out.empty()) out += ' ';
    out += '=';
    for (unsigned char c : field) {
      if (c > ' ' && c < 0x7f && c != '%') {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  }
  return out;
}

std::optional<std::vector<std::string>> split_fields(std::string_view text) {
  std::vector<std::string> fields;
  // No fields at all join to an empty text, while one empty field joins to "=", so the two stay
  // distinct.
  if (text.empty()) return fields;
  std::size_t pos = 0;
  for (;;) {
    // For the last field find gives npos, which min turns into the text's end.
    const std::size_t end = std::min(text.find(' ', pos), text.size());
    std::string_view raw = text.substr(pos, end - pos);
    // A doubled or trailing blank leaves an empty piece here, and the whole text is refused.
    if (raw.empty() || raw[0] != '=') return std::nullopt;
    std::string field;
    for (std::size_t i = 1; i < raw.size(); ++i) {
      if (raw[i] != '%') {
        field += raw[i];
        continue;
      }
      // Both digits must lie inside this field: "=%4" has size 3, and at i = 1 the test 3 >= 3
      // refuses it.
      if (i + 2 >= raw.size()) return std::nullopt;
      const int hi = hex_digit(raw[i + 1]);
      const int lo = hex_digit(raw[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      field += static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    fields.push_back(std::move(field));
    if (end == text.size()) return fields;
    pos = end + 1;
  }
}

std::string sealed_line(std::string_view text) {
  std::string line(1, '\n');
  line.append(hex16(checksum(text))).append(1, ' ').append(text).append(1, '\n');
  return line;
}

std::vector<std::string> sound_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\n', pos);
    // A last line without its line break was never wholly written.
    if (end == std::string_view::npos) break;
    const std::string_view line = bytes.substr(pos, end - pos);
    pos = end + 1;
    // The empty lines that sealed_line's leading breaks produce are dropped here; the length test
    // must come first, as it keeps line[kSumDigits] within the line.
    if (line.size() < kSumDigits + 1 || line[kSumDigits] != ' ') continue;
    const std::string_view text = line.substr(kSumDigits + 1);
    if (line.substr(0, kSumDigits) == hex16(checksum(text))) lines.emplace_back(text);
  }
  return lines;
}

std::string number_field(double value) {
  char buf[40];
  // The shortest text that reads back as the same double.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  // to_chars writes no terminating zero, so the end comes from r.ptr.
  return std::string(buf, r.ptr);
}

std::optional<double> number_of(std::string_view field) {
  const std::string text(field);
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The whole field must be used up: "12x" stops at the 'x' and gives nothing.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return v;
}

}  // namespace common
