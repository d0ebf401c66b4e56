// The fast path for short decimals against "%lf" itself (read_token), bit
// for bit: on the forms at the edges of its domain, and on many random
// tokens, numbers and not.

#include "short_decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cstdint>
#include <string>

#include "number_token.h"
#include "splitmix64.h"

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// read_token_fast must give read_token's reading and, for a number, its
// double; returns whether the fast path took the token.
bool expect_same_as_scanf(const std::string& token) {
  double slow = 0.0, fast = 0.0;
  const TokenReading slow_reading = read_token(token, slow);
  const TokenReading fast_reading = read_token_fast(token, fast);
  EXPECT_EQ(fast_reading, slow_reading) << token;
  if (slow_reading == TokenReading::number && fast_reading == TokenReading::number) {
    EXPECT_EQ(bits(fast), bits(slow)) << token;
  }
  double unused = 0.0;
  return read_short_decimal(token, unused);
}

TEST(ShortDecimal, AgreesWithScanfAtTheEdgesOfItsDomain) {
  const struct {
    const char* token;
    bool fast;  // whether the fast path takes it
  } cases[] = {
      {"1.323826", true},
      {"-0.366500", true},
      {"-0", true},  // negative zero kept
      {"+0.000e-99", true},
      {"0e999999", false},  // an exponent past the fast path's reach, still zero
      {".5", true},
      {"5.", true},
      {"1E+3", true},
      {"1e-0", true},
      {"0.1", true},  // a quotient that rounds: 1 / 10
      {"0.3", true},
      {"9007199254740992", true},  // 2^53
      {"9007199254740993", false},  // 2^53 + 1: halfway, to even (2^53)
      {"9007199254740995", false},
      {"9007199254740992e-22", true},
      {"1e22", true},
      {"1e-22", true},
      {"1e-23", false},
      {"1e23", true},  // 10 * 10^22, one rounding
      {"9007199254740992e23", false},
      {"900719925474099e23", true},  // 9007199254740990 * 10^22
      {"1234567890123456789", false},  // 19 digits, beyond 2^53
      {"000000000000000000000001.5", true},  // leading zeros are not digits held
      {"0.0000000000000000000015", true},  // 15 * 10^-22
      {"0.00000000000000000000015", false},
      {"1.5000000000000000000", false},  // 20 digits held
      {"4.9e-324", false},  // the least denormal
      {"2.2250738585072014e-308", false},
      {"1.7976931348623157e308", false},
      {"1e309", false},  // not finite
      {"0x1p-2", false},
      {"inf", false},
      {"-nan", false},
      {"1.5e", false},
      {"1e+", false},
      {"+", false},
      {".", false},
      {"", false},
      {"1..5", false},
      {"--1", false},
      {"1,5", false},
      {"1.5 ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(expect_same_as_scanf(c.token), c.fast);
  }
  // A NUL byte inside a token is no number.
  double value = 0.0;
  EXPECT_FALSE(read_short_decimal(std::string_view("1\0", 2), value));
  EXPECT_EQ(read_token_fast(std::string_view("1\0", 2), value), TokenReading::not_number);
}

// Decimals of 1 to 20 significant digits with the point anywhere, padded
// with zeros either side, optionally signed and with an exponent: inside the
// fast path's domain, across its edges and beyond them.
std::string random_decimal(Random& random) {
  const auto below = [&](std::uint64_t n) { return random.next() % n; };
  std::string token;
  if (below(3) == 0) token += below(2) ? '-' : '+';
  token.append(below(4) == 0 ? below(25) : 0, '0');
  const std::size_t digits = 1 + below(20);
  std::string mantissa;
  for (std::size_t i = 0; i < digits; ++i)
    mantissa += static_cast<char>('0' + (i == 0 ? 1 + below(9) : below(10)));
  mantissa.append(below(4) == 0 ? below(8) : 0, '0');
  const std::size_t point = below(mantissa.size() + 2);
  if (point <= mantissa.size()) mantissa.insert(point, ".");
  token += mantissa;
  if (below(2)) {
    token += below(2) ? 'e' : 'E';
    const int exponent = static_cast<int>(below(81)) - 40;
    if (exponent >= 0 && below(2)) token += '+';
    token += std::to_string(exponent);
  }
  return token;
}

TEST(ShortDecimal, AgreesWithScanfOnRandomDecimals) {
  Random random{20270104};
  int fast = 0;
  constexpr int count = 200000;
  for (int i = 0; i < count; ++i) fast += expect_same_as_scanf(random_decimal(random));
  // Both sides of the fast path's edges are reached.
  EXPECT_GT(fast, count / 4);
  EXPECT_LT(fast, count - count / 4);
}

#ifdef __GLIBC__
// glibc's "%lf" rounds in the current mode, and so does the fast path's
// operation on the signed value.
TEST(ShortDecimal, AgreesWithScanfInEveryRoundingMode) {
  for (const int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
    SCOPED_TRACE(mode);
    Random random{7};
    ASSERT_EQ(std::fesetround(mode), 0);
    for (int i = 0; i < 20000; ++i) expect_same_as_scanf(random_decimal(random));
    for (const char* token : {"0.1", "-0.1", "-0.366500", "1e-22", "-1e23"})
      expect_same_as_scanf(token);
    std::fesetround(FE_TONEAREST);
  }
}
#endif

// Short strings of the bytes numbers are made of, most of them no number.
TEST(ShortDecimal, AgreesWithScanfOnRandomStrings) {
  Random random{42};
  constexpr char alphabet[] = "0123456789.eE+-x ";
  for (int i = 0; i < 200000; ++i) {
    std::string token;
    for (std::uint64_t length = 1 + random.next() % 7; length > 0; --length)
      token += alphabet[random.next() % (sizeof alphabet - 1)];
    expect_same_as_scanf(token);
  }
}

}  // namespace
