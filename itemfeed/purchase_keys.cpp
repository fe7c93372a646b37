/*
 * Builds the padded texts that act as lookup keys, and the rounded number sets. Selection uses
 * order_key to find invoices already at the destination and document_from_key to fill a missing
 * document; planning seeks the supplier by supplier_document and payables by a zero_padded title,
 * so a changed width or prefix stops matching stored rows.
 */
#include "itemfeed/purchase_keys.h"

#include <cmath>

#include "common/common.h"
#include "common/text_reading.h"
#include "xbase/number_text.h"

namespace purchase {

std::string zero_padded(double value, int width) { return xbase::zero_filled_number_text(value, width, 0); }

std::string number_label(double value, int width) {
  std::string text = xbase::number_text(value, width, 0);
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

std::string count_label(long count) { return number_label(static_cast<double>(count), 10); }

std::string without_trailing_blanks(std::string text) {
  // For empty or all-blank text the search gives npos, and npos + 1 wraps to 0, so everything is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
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
  // The size test keeps substr from starting past the end, which would throw.
  if (common::leading_number(access_key) > 0 && access_key.size() > 6) {
    const std::string_view issuer = access_key.substr(6, 14);
    if (common::leading_number(issuer) != 0) return std::string(issuer);
  }
  return supplier_placeholder(supplier);
}

std::string supplier_document(std::string_view own_document,
                              const std::optional<std::string>& central_document,
                              double central_code) {
  std::string document;
  if (common::leading_number(own_document) > 0) document = FORMATACNPJCPF(own_document);
  // Each fallback runs only while the document is empty, so a formatting result that is empty also
  // falls through.
  if (document.empty() && central_document) document = FORMATACNPJCPF(*central_document);
  if (document.empty()) document = supplier_placeholder(central_code);
  return document;
}

// Halves round away from zero: 2.5 becomes 3 and matches 3.
std::int64_t NumberSet::key(double value) { return static_cast<std::int64_t>(std::round(value)); }

bool NumberSet::add(double value) { return values_.insert(key(value)).second; }

bool NumberSet::contains(double value) const { return values_.count(key(value)) != 0; }

}  // namespace purchase
