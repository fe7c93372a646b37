#include "itemfeed/record_digest.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>


namespace itemfeed {
namespace {

// Appends a number of `width` digits with leading zeros.
void append_digits(std::string& out, int value, int width) {
  char buf[12];
  for (int i = width - 1; i >= 0; --i, value /= 10) buf[i] = static_cast<char>('0' + value % 10);
  out.append(buf, static_cast<std::size_t>(width));
}

void append_number(std::string& out, const xbase::Number& n) {
  double v = n.value;
  if (v == 0) v = 0;  // no "-0.00"
  char buf[400];
  std::to_chars_result r;
  if (n.decimals > 0) {
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, n.decimals);
  } else if (std::nearbyint(v) == v && std::fabs(v) < 1e18) {
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
  } else {
    // A computed number without a field layout.
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  }
  out.append(buf, r.ptr);
}

void append_date(std::string& out, xbase::Date d) {
  int y = 0, m = 0, day = 0;
  if (!d.empty()) d.to_ymd(y, m, day);
  out += "0d";
  append_digits(out, y, 4);
  append_digits(out, m, 2);
  append_digits(out, day, 2);
}

// t"YYYY-MM-DD HH:MM", seconds and milliseconds only when not zero; an
// empty date leaves only the time.
void append_timestamp(std::string& out, xbase::Timestamp t) {
  out += "t\"";
  if (t.jdn != 0) {
    int y = 0, m = 0, d = 0;
    xbase::Date{t.jdn}.to_ymd(y, m, d);
    append_digits(out, y, 4);
    out += '-';
    append_digits(out, m, 2);
    out += '-';
    append_digits(out, d, 2);
    out += ' ';
  }
  const int ms = t.ms % 1000;
  const int secs = t.ms / 1000;
  append_digits(out, secs / 3600, 2);
  out += ':';
  append_digits(out, secs / 60 % 60, 2);
  if (ms != 0 || secs % 60 != 0) {
    out += ':';
    append_digits(out, secs % 60, 2);
    if (ms != 0) {
      out += '.';
      append_digits(out, ms, 3);
    }
  }
  out += '"';
}

bool is_control(unsigned char c) { return c < 0x20; }

void append_quoted(std::string& out, char open, std::string_view text, char close) {
  out += open;
  out += text;
  out += close;
}

// What each byte means to a text literal: control byte, double quote,
// single quote, closing bracket.
enum : unsigned char { CONTROL = 1, DQUOTE = 2, SQUOTE = 4, BRACKET = 8 };

constexpr std::array<unsigned char, 256> byte_classes() {
  std::array<unsigned char, 256> classes{};
  for (int c = 0; c < 0x20; ++c) classes[c] = CONTROL;
  classes['"'] = DQUOTE;
  classes['\''] = SQUOTE;
  classes[']'] = BRACKET;
  return classes;
}

constexpr std::array<unsigned char, 256> BYTE_CLASSES = byte_classes();

}  // namespace

void append_text(std::string& out, std::string_view text) {
  unsigned char seen = 0;
  for (unsigned char c : text) seen |= BYTE_CLASSES[c];
  const bool control = seen & CONTROL, dquote = seen & DQUOTE, squote = seen & SQUOTE, bracket = seen & BRACKET;
  if (!control) {
    if (!dquote) return append_quoted(out, '"', text, '"');
    if (!squote) return append_quoted(out, '\'', text, '\'');
    if (!bracket) return append_quoted(out, '[', text, ']');
  }
  out += "e\"";
  for (unsigned char c : text) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (is_control(c)) {
          static const char* hex = "0123456789ABCDEF";
          out += "\\x";
          out += hex[c >> 4];
          out += hex[c & 0x0F];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

namespace {

// Whether a numeric field's text (blanks before it taken off) is as the
// engine writes a number of at most 15 digits: an optional "-", the integer
// digits without leading zeros (a single 0 when there are none), and with
// decimals a point and exactly that many digits; not a negative zero. Such a
// text is its value's literal.
bool is_written_number(std::string_view text, int decimals) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  const std::size_t first = i;
  while (i < text.size() && digit(text[i])) ++i;
  const std::size_t integer_digits = i - first;
  if (integer_digits == 0 || (integer_digits > 1 && text[first] == '0')) return false;
  if (integer_digits + static_cast<std::size_t>(decimals) > 15) return false;
  if (decimals > 0) {
    if (i == text.size() || text[i] != '.' || text.size() - i - 1 != static_cast<std::size_t>(decimals)) return false;
    for (++i; i < text.size(); ++i) {
      if (!digit(text[i])) return false;
    }
  } else if (i != text.size()) {
    return false;
  }
  if (negative) {
    bool zero = true;
    for (std::size_t k = first; k < text.size() && zero; ++k) zero = text[k] == '0' || text[k] == '.';
    if (zero) return false;
  }
  return true;
}

}  // namespace

bool append_number_field(std::string& out, std::string_view field, int decimals) {
  if (decimals >= 0) {
    const std::size_t start = field.find_first_not_of(' ');
    const std::string_view text = start == field.npos ? std::string_view() : field.substr(start);
    if (is_written_number(text, decimals)) {
      out += text;
      return true;
    }
  }
  // Read as the engine reads a numeric field: blanks (and NULs) anywhere are
  // passed over, a sign may only come first.
  std::uint64_t mantissa = 0;
  int digits = 0, fraction = 0;
  bool negative = false, point = false, started = false;
  for (const char c : field) {
    if (c == ' ' || c == '\0') continue;
    if (c >= '0' && c <= '9') {
      if (mantissa != 0 || c != '0') ++digits;
      if (digits > 15) return false;
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
      if (point) ++fraction;
    } else if (c == '.' && !point) {
      point = true;
    } else if ((c == '-' || c == '+') && !started) {
      negative = c == '-';
    } else {
      return false;
    }
    started = true;
  }
  // A text without digits (a blank one too) reads as 0.
  if (fraction > decimals || decimals > 15) return false;
  // The value scaled to its rendered decimals; below 10^15 the number the
  // text reads to prints back as exactly these digits.
  std::uint64_t scaled = mantissa;
  for (int k = fraction; k < decimals; ++k) {
    if (scaled >= 100000000000000ULL) return false;
    scaled *= 10;
  }
  if (scaled >= 1000000000000000ULL) return false;
  // Written from the last digit backwards.
  char buf[24];
  char* p = buf + sizeof buf;
  std::uint64_t v = scaled;
  for (int k = 0; k < decimals; ++k, v /= 10) *--p = static_cast<char>('0' + v % 10);
  if (decimals > 0) *--p = '.';
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative && scaled != 0) *--p = '-';
  out.append(p, static_cast<std::size_t>(buf + sizeof buf - p));
  return true;
}

void append_value(std::string& out, const xbase::Value& value) {
  switch (value.type()) {
    case xbase::Value::Type::Nil: out += "NIL"; return;
    case xbase::Value::Type::Text: append_text(out, value.text()); return;
    case xbase::Value::Type::Number: append_number(out, value.number()); return;
    case xbase::Value::Type::Date: append_date(out, value.date()); return;
    case xbase::Value::Type::Logical: out += value.logical() ? ".T." : ".F."; return;
    case xbase::Value::Type::Timestamp: append_timestamp(out, value.timestamp()); return;
  }
  out += "NIL";
}

std::string render_text(std::string_view text) {
  std::string out;
  append_text(out, text);
  return out;
}

std::string render_value(const xbase::Value& value) {
  std::string out;
  append_value(out, value);
  return out;
}

std::string render_record_map(const common::RecordMap& map) {
  if (map.size() == 0) return "{=>}";
  std::string out = "{";
  for (const auto& [key, value] : map.entries()) {
    if (out.size() > 1) out += ", ";
    append_text(out, key);
    out += "=>";
    append_value(out, value);
  }
  out += '}';
  return out;
}

RecordDigester::Md5 RecordDigester::digest(std::string_view rendered, bool deleted) {
  const char flag = deleted ? 'X' : 'N';
  md5_.update(rendered.data(), rendered.size());
  md5_.update(&flag, 1);
  return md5_.finish();
}

void RecordDigester::hex(const Md5& md5, std::string& out) {
  static const char* digits = "0123456789abcdef";
  out.resize(2 * md5.size());
  for (std::size_t i = 0; i < md5.size(); ++i) {
    out[2 * i] = digits[md5[i] >> 4];
    out[2 * i + 1] = digits[md5[i] & 0x0F];
  }
}

std::string md5_hex(std::string_view bytes) {
  Md5 md5;
  md5.update(bytes.data(), bytes.size());
  std::string out;
  RecordDigester::hex(md5.finish(), out);
  return out;
}

std::string record_digest(std::string_view rendered, bool deleted) {
  RecordDigester digester;
  std::string out;
  RecordDigester::hex(digester.digest(rendered, deleted), out);
  return out;
}

}  // namespace itemfeed
