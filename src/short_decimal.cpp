#include "short_decimal.h"

#include <bit>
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
  // The sign is taken without a branch: on numbers of either sign at
  // random, one would be mispredicted half the time (a third of the time
  // the fast path takes).
  const std::size_t size = token.size();
  const char first = size > 0 ? token[0] : '\0';
  const bool negative = first == '-';
  std::size_t at = static_cast<std::size_t>(negative) + static_cast<std::size_t>(first == '+');

  // Every digit into w, the fraction's counted down in the exponent, in one
  // loop that steps over the point; leading zeros are not significant (and
  // are counted without a branch).  Past 19 significant digits w wraps, and
  // the token is left to the slow path, as one with a fraction too long for
  // the exponent's int.
  std::uint64_t w = 0;
  std::size_t significant = 0, digits = 0, fraction = 0;
  bool after_point = false;
  for (; at < size; ++at) {
    const char c = token[at];
    if (is_digit(c)) {
      significant += (w != 0) | (c != '0');
      w = w * 10 + static_cast<unsigned>(c - '0');
      ++digits;
      fraction += after_point;
    } else if (c == '.' && !after_point) {
      after_point = true;
    } else {
      break;
    }
  }
  if (digits == 0 || significant > max_digits || fraction > 100000) return false;
  int exponent = -static_cast<int>(fraction);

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
  // The sign goes on before the one rounding, so that it is the signed
  // value that rounds in the current mode, as under "%lf"; it is set in the
  // bits, as a compiler turns a choice of -x or x into a branch.
  const double x = std::bit_cast<double>(std::bit_cast<std::uint64_t>(static_cast<double>(w)) |
                                         std::uint64_t{negative} << 63);
  value = exponent >= 0 ? x * powers_of_ten[exponent] : x / powers_of_ten[-exponent];
  return true;
}
