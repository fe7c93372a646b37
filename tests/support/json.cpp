/*
 * Parses JSON text by recursive descent into Json values, whose typed accessors throw when the
 * kind is wrong. The parser keeps one position in the text, which its helpers move forward;
 * value() calls itself for members and elements, and Json::parse calls end() afterwards so that
 * text left over is an error. The file readers load the whole file before parsing, either as one
 * value or line by line.
 */
#include "json.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

// Holds only a view of the text, which must outlive the parser. As a friend of Json it fills the
// private fields directly.
class JsonParser {
 public:
  explicit JsonParser(std::string_view t) : t_(t) {}

  Json value() {
    ws();
    if (p_ >= t_.size()) fail("unexpected end");
    Json j;
    const char c = t_[p_];
    if (c == '{') {
      j.kind_ = Json::Kind::Object;
      ++p_;
      ws();
      if (peek('}')) return ++p_, j;
      for (;;) {
        ws();
        std::string key = string();
        ws();
        expect(':');
        // Members keep their order in the text and duplicates are all stored; a lookup by key
        // finds the first.
        j.o_.emplace_back(std::move(key), value());
        ws();
        if (peek(',')) { ++p_; continue; }
        expect('}');
        return j;
      }
    }
    if (c == '[') {
      j.kind_ = Json::Kind::Array;
      ++p_;
      ws();
      if (peek(']')) return ++p_, j;
      for (;;) {
        j.a_.push_back(value());
        ws();
        // After a comma another element must follow: "[1,]" fails in value(), since ']' starts no
        // value.
        if (peek(',')) { ++p_; continue; }
        expect(']');
        return j;
      }
    }
    if (c == '"') {
      j.kind_ = Json::Kind::String;
      j.s_ = string();
      return j;
    }
    if (t_.substr(p_, 4) == "true") { p_ += 4; j.kind_ = Json::Kind::Bool; j.b_ = true; return j; }
    if (t_.substr(p_, 5) == "false") { p_ += 5; j.kind_ = Json::Kind::Bool; return j; }
    // A new Json is already Null, so only the position moves.
    if (t_.substr(p_, 4) == "null") { p_ += 4; return j; }
    std::size_t start = p_;
    while (p_ < t_.size() && std::string_view("+-0123456789.eE").find(t_[p_]) != std::string_view::npos) ++p_;
    if (start == p_) fail("unexpected character");
    j.kind_ = Json::Kind::Number;
    // The scan above only gathers characters that may occur in a number; strtod converts them,
    // "-12.5e3" to -12500. The copy gives strtod the terminating zero that a string_view lacks.
    j.n_ = std::strtod(std::string(t_.substr(start, p_ - start)).c_str(), nullptr);
    return j;
  }

  void end() {
    ws();
    if (p_ != t_.size()) fail("trailing text");
  }

 private:
  [[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("json: ") + what + " at " + std::to_string(p_));
  }
  void ws() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\n' || t_[p_] == '\r' || t_[p_] == '\t')) ++p_;
  }
  bool peek(char c) const { return p_ < t_.size() && t_[p_] == c; }
  void expect(char c) {
    if (!peek(c)) fail("unexpected character");
    ++p_;
  }
  std::string string() {
    expect('"');
    std::string s;
    while (p_ < t_.size() && t_[p_] != '"') {
      char c = t_[p_++];
      if (c != '\\') {
        s += c;
        continue;
      }
      if (p_ >= t_.size()) fail("bad escape");
      c = t_[p_++];
      switch (c) {
        case 'n': s += '\n'; break;
        case 't': s += '\t'; break;
        case 'r': s += '\r'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'u': {
          unsigned v = static_cast<unsigned>(std::strtoul(std::string(t_.substr(p_, 4)).c_str(), nullptr, 16));
          p_ += 4;
          if (v > 0xFF) fail("code point above 0xFF");
          s += static_cast<char>(v);
          break;
        }
        // Covers the quote, backslash and slash, which stand for themselves.
        default: s += c;
      }
    }
    expect('"');
    return s;
  }

  std::string_view t_;
  std::size_t p_ = 0;
};

Json Json::parse(std::string_view text) {
  JsonParser p(text);
  Json j = p.value();
  p.end();
  return j;
}

bool Json::boolean() const {
  if (kind_ != Kind::Bool) throw std::runtime_error("json: not a boolean");
  return b_;
}
double Json::number() const {
  if (kind_ != Kind::Number) throw std::runtime_error("json: not a number");
  return n_;
}
const std::string& Json::str() const {
  if (kind_ != Kind::String) throw std::runtime_error("json: not a string");
  return s_;
}
const std::vector<Json>& Json::array() const {
  if (kind_ != Kind::Array) throw std::runtime_error("json: not an array");
  return a_;
}
const std::vector<std::pair<std::string, Json>>& Json::object() const {
  if (kind_ != Kind::Object) throw std::runtime_error("json: not an object");
  return o_;
}
// False for a value that is not an object, where operator[] throws.
bool Json::has(std::string_view key) const {
  if (kind_ != Kind::Object) return false;
  for (const auto& [k, v] : o_)
    if (k == key) return true;
  return false;
}
const Json& Json::operator[](std::string_view key) const {
  for (const auto& [k, v] : object())
    if (k == key) return v;
  throw std::runtime_error("json: no member " + std::string(key));
}
// Strings and other scalars count as 0, not as their length.
std::size_t Json::size() const { return kind_ == Kind::Array ? a_.size() : kind_ == Kind::Object ? o_.size() : 0; }

static std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Json read_json_file(const std::string& path) { return Json::parse(slurp(path)); }

// Blank lines are skipped. Each line is parsed on its own, so the position in an error counts from
// the start of that line; a '\r' left at its end is skipped as white space.
std::vector<Json> read_jsonl_file(const std::string& path) {
  std::vector<Json> out;
  std::istringstream in(slurp(path));
  std::string line;
  while (std::getline(in, line))
    if (line.find_first_not_of(" \r\t") != std::string::npos) out.push_back(Json::parse(line));
  return out;
}

}  // namespace testsupport
