// A small JSON reader for the fixture manifests and operation scripts.
// Strings keep one byte per character: "\u00e7" is the byte 0xE7.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

class Json {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  static Json parse(std::string_view text);  // throws std::runtime_error

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_number() const { return kind_ == Kind::Number; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  bool boolean() const;
  double number() const;
  const std::string& str() const;
  const std::vector<Json>& array() const;
  const std::vector<std::pair<std::string, Json>>& object() const;
  bool has(std::string_view key) const;
  const Json& operator[](std::string_view key) const;  // throws when absent
  const Json& operator[](std::size_t i) const { return array().at(i); }
  std::size_t size() const;

 private:
  friend class JsonParser;
  Kind kind_ = Kind::Null;
  bool b_ = false;
  double n_ = 0;
  std::string s_;
  std::vector<Json> a_;
  std::vector<std::pair<std::string, Json>> o_;
};

// Reads a whole JSON file; one value per line for .jsonl files.
Json read_json_file(const std::string& path);
std::vector<Json> read_jsonl_file(const std::string& path);

}  // namespace testsupport
