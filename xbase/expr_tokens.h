// The tokens of a key or FOR expression text: names (upper-cased), numbers,
// quoted texts, and symbols (operators, parentheses, .AND./.T. words).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace xbase::expr {

struct Token {
  enum Kind { End, Ident, Number, String, Sym } kind = End;
  std::string text;
};

class Tokenizer {
 public:
  // Reads the first token; raises Error(Expression) on text no token fits.
  explicit Tokenizer(std::string_view src);
  const Token& token() const { return tok_; }
  void next();

 private:
  std::string_view src_;
  std::size_t pos_ = 0;
  Token tok_;
};

}  // namespace xbase::expr
