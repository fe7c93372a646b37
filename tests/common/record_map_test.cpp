/*
 * Checks that the record map keeps keys in the order they were first set, replaces a repeated
 * key's value without moving it, and throws for a missing key with that key in the message.
 */
#include "common/record_map.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"

namespace {

TEST(RecordMap, KeepsOrderAndReplacesInPlace) {
  common::RecordMap map;
  map.set("PCOD", 12);
  map.set("PNOME", "ARROZ");
  map.set("PCOD", 13);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.entries()[0].first, "PCOD");
  EXPECT_EQ(map.entries()[1].first, "PNOME");
  EXPECT_DOUBLE_EQ(map.at("PCOD").num(), 13);
  EXPECT_TRUE(map.contains("PNOME"));
  EXPECT_FALSE(map.contains("pnome"));  // keys compare exactly
}

TEST(RecordMap, MissingKeyIsAnErrorNamingIt) {
  common::RecordMap map;
  map.set("PCOD", 1);
  try {
    map.at("pcod");
    FAIL() << "a missing key was read";
  } catch (const platform::Error& e) {
    EXPECT_NE(std::string(e.what()).find("pcod"), std::string::npos) << e.what();
  }
}

}  // namespace
