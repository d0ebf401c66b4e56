#include "json_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// A denormal m * 2^-1074 in 17 significant digits, rounded to nearest from
// its exact decimal expansion m * 5^1074 * 10^-1074, worked out in integers:
// under the process's denormals-are-zero mode the library's conversion sees
// a denormal as 0.  Seventeen digits identify any double.
std::string denormal_text(std::uint64_t bits) {
  const bool negative = bits >> 63;
  const std::uint64_t significand = bits & ((std::uint64_t{1} << 52) - 1);
  // m * 5^1074 in base 10^9, least significant limb first.
  constexpr std::uint32_t base = 1000000000;
  std::vector<std::uint32_t> limbs = {static_cast<std::uint32_t>(significand % base),
                                      static_cast<std::uint32_t>(significand / base % base),
                                      static_cast<std::uint32_t>(significand / base / base)};
  for (int i = 0; i < 1074; ++i) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t product = std::uint64_t{limb} * 5 + carry;
      limb = static_cast<std::uint32_t>(product % base);
      carry = product / base;
    }
    if (carry) limbs.push_back(static_cast<std::uint32_t>(carry));
  }
  while (limbs.size() > 1 && limbs.back() == 0) limbs.pop_back();
  std::string digits = std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    const std::string limb = std::to_string(limbs[i]);
    digits += std::string(9 - limb.size(), '0') + limb;
  }
  // The value is 0.digits * 10^(size - 1074): keep 17 digits, rounded.
  int exponent = static_cast<int>(digits.size()) - 1074 - 1;
  std::string kept = digits.substr(0, 17);
  if (digits.size() > 17 && digits[17] >= '5') {
    std::size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i == 0) {
      kept = "1" + kept.substr(0, 16);
      ++exponent;
    } else {
      ++kept[i - 1];
    }
  }
  return (negative ? "-" : "") + kept.substr(0, 1) + "." + kept.substr(1) + "e" +
         std::to_string(exponent);
}


// The length of the valid UTF-8 sequence at text[at], or 0 if none starts there.
std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  std::size_t length;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

}  // namespace

std::string json_number(double value) {
  if (!std::isfinite(value)) return "null";
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if ((bits & 0x7FF0000000000000) == 0 && (bits << 1) != 0) return denormal_text(bits);
  // std::to_chars without a precision gives the shortest round-trip form
  // (C++17), independent of the locale; it needs at most 24 characters.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x80) {
      if (c >= 0x20) {
        out += static_cast<char>(c);
      } else {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04X", c);
        out += escape;
      }
    } else if (const std::size_t length = utf8_length(text, at)) {
      out.append(text.substr(at, length));
      at += length;
      continue;
    } else {
      // The byte's code as a character: U+0080 to U+00FF, two bytes of UTF-8.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
    ++at;
  }
  return out + "\"";
}
