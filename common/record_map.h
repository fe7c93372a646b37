// A record held as a map from upper-case field name to value. Entries keep
// the order in which they were added; keys compare byte by byte.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xbase/value.h"

namespace common {

class RecordMap {
 public:
  // Reading a key that is not there raises a run-time error (platform::Error).
  const xbase::Value& at(std::string_view key) const;
  bool contains(std::string_view key) const;
  // Assigning to a key that is not there adds it at the end.
  void set(std::string_view key, xbase::Value value);
  const std::vector<std::pair<std::string, xbase::Value>>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<std::pair<std::string, xbase::Value>> entries_;
};

}  // namespace common
