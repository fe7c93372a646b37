// The small texts and number sets of purchase replication: zero-padded
// numbers, the invoice key of an order without access key, the supplier
// placeholder, and the sets that record the selected invoices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "xbase/value.h"

namespace purchase {

// The whole number written in `width` characters, right-aligned, the leading
// positions filled with zeros; a negative number has its minus sign first
// (-5 in 12 gives "-00000000005"). A number too wide gives `width` asterisks.
std::string zero_padded(double value, int width);

// The number right-aligned in `width` characters and stripped of its leading
// blanks, as the messages show counts and the store number.
std::string number_label(double value, int width);

// A count as the messages show it (at most 10 characters, no leading blanks).
std::string count_label(long count);

// The text without its trailing blanks, as messages show field texts.
std::string without_trailing_blanks(std::string text);

// True when `text` begins with `prefix` (an empty prefix matches every text).
bool begins_with(std::string_view text, std::string_view prefix);

// The key under which an order without access key is kept at a destination:
// "PED" + issue date as YYYYMMDD (8 blanks when empty) + supplier in 6 +
// invoice number in 12 + order number in 12, all zero-padded (41 characters).
std::string order_key(xbase::Date issued, double supplier, double invoice, double order);

// "_FORN" + the central supplier code zero-padded to 8 + "_".
std::string supplier_placeholder(double supplier);

// The document that an invoice row without a usable `fcnpjcpf` gets: the
// issuer's CNPJ (characters 7 to 20) of an access key that reads above 0,
// or the supplier placeholder when there is none or it reads as 0.
std::string document_from_key(std::string_view access_key, double supplier);

// The document under which an invoice's supplier is kept at a destination:
// the invoice's own CNPJ/CPF formatted, else the central supplier's
// (`central_document`, nothing when the central has no row), else the
// placeholder of the central code. Never empty.
std::string supplier_document(std::string_view own_document,
                              const std::optional<std::string>& central_document,
                              double central_code);

// A set of whole numbers: the order, invoice, supplier and product lists.
// Numbers are compared as they would be written without decimals (rounded).
class NumberSet {
 public:
  // Adds the number; false when it was there already.
  bool add(double value);
  bool contains(double value) const;
  std::size_t size() const { return values_.size(); }

 private:
  static std::int64_t key(double value);
  std::unordered_set<std::int64_t> values_;
};

}  // namespace purchase
