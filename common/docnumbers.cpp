// Brazilian taxpayer numbers: CNPJ (14 digits) and CPF (11 digits), their
// check digits (modulus 11) and their formatted forms.
#include <string>
#include <string_view>

#include "common/common.h"

namespace {

// A check digit by the modulus-11 rule: 0 when the remainder is below 2.
int check_digit(int sum) {
  // A sum of 102 leaves 3 and gives 8. Remainders 0 and 1 would give 11 and 10, which do not fit
  // in one digit, so both become 0.
  const int r = sum % 11;
  return r < 2 ? 0 : 11 - r;
}

int digit(const std::string& s, std::size_t i) { return s[i] - '0'; }

// "@R" picture: the digits of `digits` in place of each '9' of `picture`.
std::string apply_picture(std::string_view picture, std::string_view digits) {
  std::string out;
  std::size_t next = 0;
  for (char c : picture) out += (c == '9') ? digits[next++] : c;
  return out;
}

}  // namespace

std::string SONUMEROS(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

std::string SONUMEROS(std::string_view text, int width) {
  std::string digits = SONUMEROS(text);
  const std::size_t first = digits.find_first_not_of('0');
  // Leading zeros go before the width is tested, so "000123" at width 5 gives "00123" and not
  // asterisks.
  digits = first == std::string::npos ? "0" : digits.substr(first);
  const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
  if (digits.size() > w) return std::string(w, '*');
  return std::string(w - digits.size(), '0') + digits;
}

bool CGC_OK(std::string_view text) {
  std::string n = SONUMEROS(text, 14);
  // Asterisks are no digits for the sums below; the zeros put in their place are refused by the
  // next test.
  if (n.front() == '*') n = std::string(14, '0');  // more than 14 significant digits
  if (n.substr(0, 12) == std::string(12, '0')) return false;
  static const int w1[12] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  static const int w2[12] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3};
  int s1 = 0, s2 = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    s1 += digit(n, i) * w1[i];
    s2 += digit(n, i) * w2[i];
  }
  const int d1 = check_digit(s1);
  // The first check digit counts as the thirteenth digit, with weight 2. For 11222333000181, s1 is
  // 102 and d1 is 8; s2 is 104, and 104 + 16 = 120 leaves 10, so d2 is 1.
  const int d2 = check_digit(s2 + 2 * d1);
  return d1 == digit(n, 12) && d2 == digit(n, 13);
}

bool CPF_OK(std::string_view text) {
  std::string n = SONUMEROS(text);
  const std::size_t first = n.find_first_not_of('0');
  if (first == std::string::npos) return false;  // no digits, or zero
  n = n.substr(first);
  // Counted without leading zeros, so a longer zero-filled text can still pass.
  if (n.size() > 11) return false;
  n = std::string(11 - n.size(), '0') + n;
  int s1 = 0, s2 = 0;
  for (std::size_t i = 0; i < 9; ++i) {
    s1 += digit(n, i) * static_cast<int>(10 - i);
    s2 += digit(n, i) * static_cast<int>(11 - i);
  }
  const int d1 = check_digit(s1);
  const int d2 = check_digit(s2 + 2 * d1);
  return d1 == digit(n, 9) && d2 == digit(n, 10);
}

std::string FORMATACNPJCPF(std::string_view text) {
  const std::string n = SONUMEROS(text, 14);
  if (CGC_OK(n)) return apply_picture("99.999.999/9999-99", n);
  // Filling to 14 puts three zeros before an 11-digit number, and this takes them off. Asterisks
  // hold no digits, so they fail both tests and give the empty text.
  const std::string cpf = n.substr(3);
  if (CPF_OK(cpf)) return apply_picture("999.999.999-99", cpf);
  return {};
}
