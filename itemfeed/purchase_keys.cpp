#include "itemfeed/purchase_keys.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/common.h"

namespace purchase {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number rounded half away from zero, as whole numbers are written.
long double rounded(double value) { return std::round(static_cast<long double>(value)); }

// Digits of |value| (already whole), without sign.
std::string whole_digits(long double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0Lf", std::fabs(value));
  return buf;
}

}  // namespace

double numeric_reading(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string number;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) number += text[i++];
  bool digits = false;
  while (i < text.size() && is_digit(text[i])) {
    number += text[i++];
    digits = true;
  }
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    while (i < text.size() && is_digit(text[i])) {
      number += text[i++];
      digits = true;
    }
  }
  if (!digits) return 0;
  return std::strtod(number.c_str(), nullptr);
}

std::string zero_padded(double value, int width) {
  const long double whole = rounded(value);
  const std::string digits = whole_digits(whole);
  const bool negative = whole < 0;
  const std::size_t needed = digits.size() + (negative ? 1 : 0);
  if (needed > static_cast<std::size_t>(width)) return std::string(width, '*');
  return std::string(negative ? "-" : "") + std::string(width - needed, '0') + digits;
}

std::string number_label(double value, int width) {
  const long double whole = rounded(value);
  const std::string digits = whole_digits(whole);
  const std::string text = (whole < 0 ? "-" : "") + digits;
  if (text.size() > static_cast<std::size_t>(width)) return std::string(width, '*');
  return text;
}

bool begins_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string order_key(xbase::Date issued, double supplier, double invoice, double order) {
  return "PED" + issued.dtos() + zero_padded(supplier, 6) + zero_padded(invoice, 12) +
         zero_padded(order, 12);
}

std::string supplier_placeholder(double supplier) { return "_FORN" + zero_padded(supplier, 8) + "_"; }

std::string document_from_key(std::string_view access_key, double supplier) {
  if (numeric_reading(access_key) > 0 && access_key.size() > 6) {
    const std::string_view issuer = access_key.substr(6, 14);
    if (numeric_reading(issuer) != 0) return std::string(issuer);
  }
  return supplier_placeholder(supplier);
}

std::string supplier_document(std::string_view own_document,
                              const std::optional<std::string>& central_document,
                              double central_code) {
  std::string document;
  if (numeric_reading(own_document) > 0) document = FORMATACNPJCPF(own_document);
  if (document.empty() && central_document) document = FORMATACNPJCPF(*central_document);
  if (document.empty()) document = supplier_placeholder(central_code);
  return document;
}

std::int64_t NumberSet::key(double value) { return static_cast<std::int64_t>(rounded(value)); }

bool NumberSet::add(double value) { return values_.insert(key(value)).second; }

bool NumberSet::contains(double value) const { return values_.count(key(value)) != 0; }

}  // namespace purchase
