#include "itemfeed/record_digest.h"

#include <openssl/evp.h>

#include <cmath>
#include <cstdio>

namespace itemfeed {
namespace {

std::string two(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

std::string render_number(const xbase::Number& n) {
  double v = n.value;
  if (v == 0) v = 0;  // no "-0.00"
  char buf[400];
  if (n.decimals > 0) {
    std::snprintf(buf, sizeof buf, "%.*f", n.decimals, v);
  } else if (std::nearbyint(v) == v && std::fabs(v) < 1e18) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
  } else {
    // A computed number without a field layout.
    std::snprintf(buf, sizeof buf, "%.15g", v);
  }
  return buf;
}

std::string render_date(xbase::Date d) {
  if (d.empty()) return "0d00000000";
  return "0d" + d.dtos();
}

// t"YYYY-MM-DD HH:MM", seconds and milliseconds only when not zero; an
// empty date leaves only the time.
std::string render_timestamp(xbase::Timestamp t) {
  std::string out = "t\"";
  if (t.jdn != 0) {
    int y = 0, m = 0, d = 0;
    xbase::Date{t.jdn}.to_ymd(y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d ", y, m, d);
    out += buf;
  }
  const int ms = t.ms % 1000;
  const int secs = t.ms / 1000;
  out += two(secs / 3600) + ":" + two(secs / 60 % 60);
  if (ms != 0 || secs % 60 != 0) {
    out += ":" + two(secs % 60);
    if (ms != 0) {
      char buf[8];
      std::snprintf(buf, sizeof buf, ".%03d", ms);
      out += buf;
    }
  }
  return out + "\"";
}

bool is_control(unsigned char c) { return c < 0x20; }

}  // namespace

std::string render_text(std::string_view text) {
  bool control = false, dquote = false, squote = false, bracket = false;
  for (unsigned char c : text) {
    control = control || is_control(c);
    dquote = dquote || c == '"';
    squote = squote || c == '\'';
    bracket = bracket || c == ']';
  }
  if (!control) {
    if (!dquote) return "\"" + std::string(text) + "\"";
    if (!squote) return "'" + std::string(text) + "'";
    if (!bracket) return "[" + std::string(text) + "]";
  }
  std::string out = "e\"";
  for (unsigned char c : text) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (is_control(c)) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string render_value(const xbase::Value& value) {
  switch (value.type()) {
    case xbase::Value::Type::Nil: return "NIL";
    case xbase::Value::Type::Text: return render_text(value.text());
    case xbase::Value::Type::Number: return render_number(value.number());
    case xbase::Value::Type::Date: return render_date(value.date());
    case xbase::Value::Type::Logical: return value.logical() ? ".T." : ".F.";
    case xbase::Value::Type::Timestamp: return render_timestamp(value.timestamp());
  }
  return "NIL";
}

std::string render_record_map(const common::RecordMap& map) {
  if (map.size() == 0) return "{=>}";
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : map.entries()) {
    if (!first) out += ", ";
    first = false;
    out += render_text(key);
    out += "=>";
    out += render_value(value);
  }
  return out + "}";
}

std::string md5_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(2 * len);
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0x0F];
  }
  return out;
}

std::string record_digest(std::string_view rendered, bool deleted) {
  std::string text(rendered);
  text += deleted ? 'X' : 'N';
  return md5_hex(text);
}

}  // namespace itemfeed
