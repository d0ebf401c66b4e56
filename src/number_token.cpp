#include "number_token.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "short_decimal.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower_case(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text`, from `at` on, starts with `word` in either case; if so,
// moves `at` past it.
bool skip_word(std::string_view text, std::size_t& at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower_case(text[at + i]) != word[i]) return false;
  at += word.size();
  return true;
}

// Moves `at` past the characters that `in_class` accepts; returns how many.
template <class Class>
std::size_t skip_all(std::string_view text, std::size_t& at, Class in_class) {
  const std::size_t start = at;
  while (at < text.size() && in_class(text[at])) ++at;
  return at - start;
}

// Whether the whole of `token` is a matching sequence of "%lf" in the C
// locale (the form strtod takes): a sign, then digits with an optional point
// and at least one digit, then optionally an exponent e with a signed
// decimal integer; or 0x and hexadecimal digits likewise, with an optional
// exponent p; or inf, infinity, nan or nan(letters, digits, _).  glibc's and
// MinGW-w64's "%lf" also take a prefix of one, such as "1.5e", "1e-" or
// "0x1p", whole and give the number before the cut: the C standard makes
// that a matching failure, and a typo in an exponent must not silently read
// as another number.
bool is_matching_sequence(std::string_view token) {
  std::size_t at = 0;
  if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
  if (skip_word(token, at, "nan")) {
    if (at < token.size() && token[at] == '(') {
      ++at;
      skip_all(token, at, [](char c) { return is_digit(c) || is_letter(c) || c == '_'; });
      if (at == token.size() || token[at] != ')') return false;
      ++at;
    }
    return at == token.size();
  }
  if (skip_word(token, at, "inf")) {
    skip_word(token, at, "inity");
    return at == token.size();
  }
  const bool hexadecimal = skip_word(token, at, "0x");
  const auto digit = hexadecimal ? is_hex_digit : is_digit;
  std::size_t digits = skip_all(token, at, digit);
  if (at < token.size() && token[at] == '.') {
    ++at;
    digits += skip_all(token, at, digit);
  }
  if (digits == 0) return false;
  if (at < token.size() && lower_case(token[at]) == (hexadecimal ? 'p' : 'e')) {
    ++at;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
    if (skip_all(token, at, is_digit) == 0) return false;
  }
  return at == token.size();
}

// The value of `token` if it is a whole matching sequence and "%lf" converts
// all of it.  The token is a std::string, so sscanf sees a terminated copy
// and never the input itself; a NUL byte inside the token ends that copy
// early and the token is rejected.
bool convert_whole(const std::string& token, double& value) {
  // "%n" counts in an int; a longer token could not be checked.
  if (token.size() > static_cast<std::size_t>(INT_MAX)) return false;
  if (!is_matching_sequence(token)) return false;
  int used = 0;
  return std::sscanf(token.c_str(), "%lf%n", &value, &used) == 1 &&
         static_cast<std::size_t>(used) == token.size();
}

}  // namespace

TokenReading read_token(const std::string& token, double& value) {
  if (!convert_whole(token, value)) return TokenReading::not_number;
  return std::isfinite(value) ? TokenReading::number : TokenReading::not_finite;
}

// The short-decimal path gives the correctly rounded double, which is
// "%lf"'s only where the C library's conversion rounds correctly: glibc's
// does; MinGW-w64's does not (9316946.2515594 reads one ulp below), so on
// Windows every token goes through "%lf".
#ifdef _WIN32
constexpr bool conversion_rounds_correctly = false;
#else
constexpr bool conversion_rounds_correctly = true;
#endif

TokenReading read_token_fast(std::string_view token, double& value) {
  if (conversion_rounds_correctly && read_short_decimal(token, value)) return TokenReading::number;
  return read_token(std::string(token), value);
}

std::string token_excerpt(const std::string& token) {
  constexpr std::size_t shown = 40;
  std::string out;
  for (std::size_t i = 0; i < token.size() && i < shown; ++i) {
    const auto c = static_cast<unsigned char>(token[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (token.size() > shown) out += "...";
  return out;
}

