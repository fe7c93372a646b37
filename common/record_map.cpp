// Record maps: entries in the order added, keys compared byte by byte.
#include "common/record_map.h"

#include "platform/error.h"

namespace common {

const xbase::Value& RecordMap::at(std::string_view key) const {
  for (const auto& [k, v] : entries_) {
    if (k == key) return v;
  }
  throw platform::Error("record map: no entry for the key \"" + std::string(key) + "\"");
}

bool RecordMap::contains(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return true;
  }
  return false;
}

void RecordMap::set(std::string_view key, xbase::Value value) {
  for (auto& [k, v] : entries_) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::string(key), std::move(value));
}

}  // namespace common
