#include "short_decimal.h"

#include <cstdint>

namespace {

constexpr std::uint64_t two_to_53 = std::uint64_t{1} << 53;
constexpr int max_digits = 19;  // w < 10^19 fits in 64 bits
// 10^22 = 5^22 * 2^22 with 5^22 < 2^53: the last power of ten a double holds.
constexpr int max_exact_power = 22;

// 10^0 .. 10^22, each a double exactly.
constexpr double powers_of_ten[max_exact_power + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool read_short_decimal(std::string_view token, double& value) {
  std::size_t at = 0;
  const std::size_t size = token.size();
  bool negative = false;
  if (at < size && (token[at] == '+' || token[at] == '-')) negative = token[at++] == '-';

  // The significant digits into w (leading zeros are not significant), the
  // fraction's digits counted down in the exponent.  Past 19 digits w wraps,
  // and the token is left to the slow path.
  const std::size_t digits_start = at;
  while (at < size && token[at] == '0') ++at;
  std::uint64_t w = 0;
  std::size_t significant_start = at;
  for (; at < size && is_digit(token[at]); ++at) w = w * 10 + static_cast<unsigned>(token[at] - '0');
  std::size_t significant = at - significant_start;
  bool any_digit = at > digits_start;
  int exponent = 0;
  if (at < size && token[at] == '.') {
    const std::size_t fraction_start = ++at;
    if (significant == 0)
      while (at < size && token[at] == '0') ++at;
    significant_start = at;
    for (; at < size && is_digit(token[at]); ++at) w = w * 10 + static_cast<unsigned>(token[at] - '0');
    significant += at - significant_start;
    if (at - fraction_start > 100000) return false;
    exponent = -static_cast<int>(at - fraction_start);
    any_digit = any_digit || at > fraction_start;
  }
  if (!any_digit || significant > max_digits) return false;

  if (at < size && (token[at] == 'e' || token[at] == 'E')) {
    ++at;
    bool exponent_negative = false;
    if (at < size && (token[at] == '+' || token[at] == '-'))
      exponent_negative = token[at++] == '-';
    if (at == size || !is_digit(token[at])) return false;
    // Past 10^5 the value is zero or beyond the doubles (or w has more
    // digits than allowed): left to the slow path.
    int written = 0;
    for (; at < size && is_digit(token[at]); ++at) {
      written = written * 10 + (token[at] - '0');
      if (written > 100000) return false;
    }
    exponent += exponent_negative ? -written : written;
  }
  if (at != size) return false;

  if (w == 0) {
    value = negative ? -0.0 : 0.0;
    return true;
  }
  if (w > two_to_53) return false;
  // 10^q beyond 10^22 may still give an exact product: w * 10^(q - 22) is
  // an integer the fast path holds when it stays below 2^53.
  if (exponent > max_exact_power) {
    for (; exponent > max_exact_power; --exponent) {
      w *= 10;
      if (w > two_to_53) return false;
    }
  }
  if (exponent < -max_exact_power) return false;
  const auto x = static_cast<double>(w);
  const double magnitude = exponent >= 0 ? x * powers_of_ten[exponent]
                                         : x / powers_of_ten[-exponent];
  value = negative ? -magnitude : magnitude;
  return true;
}
