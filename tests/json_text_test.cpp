// garch-fit's JSON scalars: numbers that read back to the same bits (checked
// with strtod, the C library's correctly rounded reader), and strings that
// any JSON reader takes.

#include "fit_tool/json_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "splitmix64.h"

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

::testing::AssertionResult reads_back(double value) {
  const std::string text = json_number(value);
  char* end = nullptr;
  const double back = std::strtod(text.c_str(), &end);
  if (*end != '\0') return ::testing::AssertionFailure() << text << " is not all a number";
  if (bits(back) != bits(value))
    return ::testing::AssertionFailure() << text << " reads back as " << std::hexfloat << back;
  return ::testing::AssertionSuccess();
}

TEST(JsonText, NumbersReadBackToTheSameBits) {
  const double edges[] = {0.1, 1.0 / 3.0, 2.0 / 3.0, 5e-324, 0x0.fffffffffffffp-1022,
                          0x1p-1022, 0x1.fffffffffffffp+1023, 1e23, 9007199254740993.0,
                          0x1.0000000000001p0, 7902.6460318735335, -0.0, 0.0};
  for (const double value : edges) EXPECT_TRUE(reads_back(value));
  // Doubles of every exponent and significand, and ones near the estimates'
  // sizes (a standard error, a covariance).
  Random random{20261222};
  for (int i = 0; i < 200000; ++i) {
    double value = std::bit_cast<double>(random.next());
    if (!std::isfinite(value)) continue;
    ASSERT_TRUE(reads_back(value));
    ASSERT_TRUE(reads_back(random.uniform() * 1e-5));
  }
}

TEST(JsonText, NumbersAreJsonsAndShortest) {
  EXPECT_EQ(json_number(0.1), "0.1");
  EXPECT_EQ(json_number(-0.0), "-0");
  EXPECT_EQ(json_number(1e23), "1e+23");
  // Denormals in 17 digits, worked out exactly: the process treats them as
  // 0 in arithmetic, and so would the C++ library's conversion.
  EXPECT_EQ(json_number(5e-324), "4.9406564584124654e-324");
  EXPECT_EQ(json_number(-0x0.fffffffffffffp-1022), "-2.2250738585072009e-308");
  EXPECT_EQ(json_number(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(json_number(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(json_number(-std::numeric_limits<double>::infinity()), "null");
}

TEST(JsonText, StringsAreEscaped) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"data.dat", "\"data.dat\""},
      {"a\"b\\c/", "\"a\\\"b\\\\c/\""},
      {std::string("\n\t\x01\x1f\0", 5), "\"\\u000A\\u0009\\u0001\\u001F\\u0000\""},
      {"\x7f", "\"\x7f\""},
      // Valid UTF-8 kept: two, three and four bytes.
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      // Not UTF-8: a Latin-1 byte, a cut sequence, an overlong form, a
      // surrogate, beyond U+10FFFF; each byte becomes U+0080 to U+00FF.
      {"\xE9", "\"\xC3\xA9\""},
      {"\xE2\x82", "\"\xC3\xA2\xC2\x82\""},
      {"\xC0\x80", "\"\xC3\x80\xC2\x80\""},
      {"\xED\xA0\x80", "\"\xC3\xAD\xC2\xA0\xC2\x80\""},
      {"\xF4\x90\x80\x80", "\"\xC3\xB4\xC2\x90\xC2\x80\xC2\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string(c.text), c.json) << c.json;
}

}  // namespace
