// Splitting an expression text into tokens.
#include "xbase/expr_tokens.h"

#include <cctype>
#include <cstring>

#include "xbase/ascii.h"
#include "xbase/expr_node.h"

namespace xbase::expr {

// Cuts an expression into tokens one at a time: the constructor reads the first, and each later
// call of next replaces it. The first character after white space selects the kind of token. The
// source is held as a view and must outlive the tokenizer, while token texts are copies.
Tokenizer::Tokenizer(std::string_view src) : src_(src) { next(); }

void Tokenizer::next() {
  while (pos_ < src_.size() && std::isspace(static_cast<unsigned char>(src_[pos_]))) ++pos_;
  // The fresh token has kind End, so calling next again at the end of the text keeps giving End.
  tok_ = Token{};
  if (pos_ >= src_.size()) return;
  char ch = src_[pos_];
  if (std::isalpha(static_cast<unsigned char>(ch)) || ch == '_') {
    std::size_t b = pos_;
    while (pos_ < src_.size() && (std::isalnum(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == '_')) ++pos_;
    tok_ = {Token::Ident, upper_ascii(std::string(src_.substr(b, pos_ - b)))};
    return;
  }
  // A point starts a number only before a digit: ".5" is a number, while ".T." goes on to the word
  // check below.
  if (std::isdigit(static_cast<unsigned char>(ch)) ||
      (ch == '.' && pos_ + 1 < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_ + 1])))) {
    std::size_t b = pos_;
    while (pos_ < src_.size() && (std::isdigit(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == '.')) ++pos_;
    tok_ = {Token::Number, std::string(src_.substr(b, pos_ - b))};
    return;
  }
  if (ch == '"' || ch == '\'' || ch == '[') {
    // The text runs to the first matching close character, with no escape for it; [it's] can hold
    // the apostrophe because only "]" ends it.
    char close = ch == '[' ? ']' : ch;
    std::size_t e = src_.find(close, pos_ + 1);
    if (e == std::string_view::npos) fail("text without its closing quote");
    tok_ = {Token::String, std::string(src_.substr(pos_ + 1, e - pos_ - 1))};
    pos_ = e + 1;
    return;
  }
  if (ch == '.') {
    std::size_t e = src_.find('.', pos_ + 1);
    if (e != std::string_view::npos) {
      std::string word = upper_ascii(std::string(src_.substr(pos_, e - pos_ + 1)));
      if (word == ".AND." || word == ".OR." || word == ".NOT." || word == ".T." || word == ".F." || word == ".Y." ||
          word == ".N.") {
        tok_ = {Token::Sym, word};
        pos_ = e + 1;
        return;
      }
    }
    fail("unexpected \".\"");
  }
  // Two-character symbols are tried first, otherwise "<=" would be split into "<" and "=".
  static const char* const kTwo[] = {"->", "==", "!=", "<>", "<=", ">=", ":="};
  for (const char* t : kTwo) {
    if (src_.compare(pos_, 2, t) == 0) {
      tok_ = {Token::Sym, t};
      pos_ += 2;
      return;
    }
  }
  if (std::strchr("+-*/%()=<>#!$,", ch) == nullptr) fail(std::string("unexpected character \"") + ch + "\"");
  tok_ = {Token::Sym, std::string(1, ch)};
  ++pos_;
}

}  // namespace xbase::expr
