#include "itemfeed/record_digest.h"

#include <openssl/evp.h>

#include <charconv>
#include <cmath>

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

}  // namespace

void append_text(std::string& out, std::string_view text) {
  bool control = false, dquote = false, squote = false, bracket = false;
  for (unsigned char c : text) {
    control = control || is_control(c);
    dquote = dquote || c == '"';
    squote = squote || c == '\'';
    bracket = bracket || c == ']';
  }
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

std::string md5_hex(std::string_view bytes) {
  // Fetched once: looking the algorithm up for every record costs more than
  // hashing a short record.
  static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, md5 != nullptr ? md5 : EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out(2 * len, '0');
  for (unsigned int i = 0; i < len; ++i) {
    out[2 * i] = hex[digest[i] >> 4];
    out[2 * i + 1] = hex[digest[i] & 0x0F];
  }
  return out;
}

std::string record_digest(std::string_view rendered, bool deleted) {
  std::string text;
  text.reserve(rendered.size() + 1);
  text += rendered;
  text += deleted ? 'X' : 'N';
  return md5_hex(text);
}

}  // namespace itemfeed
