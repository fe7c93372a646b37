// Texts and number sets that purchase replication builds its keys and
// selections from.
#include <gtest/gtest.h>

#include "itemfeed/purchase_keys.h"

namespace purchase {
namespace {

TEST(PurchaseKeys, ZeroPaddingPutsTheSignFirst) {
  EXPECT_EQ(zero_padded(-5, 12), "-00000000005");
  EXPECT_EQ(zero_padded(4103, 10), "0000004103");
  EXPECT_EQ(zero_padded(0, 6), "000000");
  EXPECT_EQ(zero_padded(1234567, 6), "******");
  EXPECT_EQ(zero_padded(-99999, 6), "-99999");
  EXPECT_EQ(zero_padded(-100000, 6), "******");
}

TEST(PurchaseKeys, NumberLabelDropsLeadingBlanks) {
  EXPECT_EQ(number_label(2, 4), "2");
  EXPECT_EQ(number_label(1234, 4), "1234");
  EXPECT_EQ(number_label(12345, 4), "****");
  EXPECT_EQ(number_label(0, 10), "0");
}

TEST(PurchaseKeys, OrderKeyHasFortyOneCharacters) {
  const std::string key = order_key(xbase::Date::from_ymd(2025, 3, 10), 16, -107, 880070);
  EXPECT_EQ(key, "PED20250310000016-00000000107000000880070");
  EXPECT_EQ(key.size(), 41u);
  EXPECT_EQ(order_key(xbase::Date{}, 1, -2, 3), "PED        000001-00000000002000000000003");
}

TEST(PurchaseKeys, DocumentFromAccessKey) {
  // Characters 7 to 20 of the access key are the issuer's CNPJ.
  EXPECT_EQ(document_from_key("41250433167844000180550010000041061983558600", 6), "33167844000180");
  // No key, or zeros where the CNPJ stands: the placeholder of the supplier.
  EXPECT_EQ(document_from_key("                                            ", 12), "_FORN00000012_");
  EXPECT_EQ(document_from_key("41250400000000000000550010000041061983558600", 7), "_FORN00000007_");
}

TEST(PurchaseKeys, SupplierDocumentChoice) {
  struct Case {
    const char* own;
    std::optional<std::string> central;
    double code;
    const char* document;
  } cases[] = {
      {"33167844000180      ", "43.693.119/0001-08", 6, "33.167.844/0001-80"},  // own CNPJ
      {"55242560762         ", std::nullopt, 7, "552.425.607-62"},              // own CPF
      {"_FORN00000006_", "33.167.844/0001-80", 6, "33.167.844/0001-80"},       // central's
      {"12345678901234      ", "552.425.607-62    ", 7, "552.425.607-62"},     // own invalid
      {"_FORN00000009_", std::nullopt, 9, "_FORN00000009_"},                   // nothing known
      {"_FORN00000009_", "                  ", 9, "_FORN00000009_"},            // central empty
  };
  for (const Case& c : cases) {
    EXPECT_EQ(supplier_document(c.own, c.central, c.code), c.document) << c.own;
  }
}

TEST(PurchaseKeys, NumberSetHoldsWholeNumbers) {
  NumberSet set;
  EXPECT_TRUE(set.add(880012));
  EXPECT_FALSE(set.add(880012.0));
  EXPECT_TRUE(set.add(-107));
  EXPECT_TRUE(set.contains(-107));
  EXPECT_FALSE(set.contains(107));
  EXPECT_FALSE(set.contains(880013));
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace purchase
