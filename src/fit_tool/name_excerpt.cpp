#include "fit_tool/name_excerpt.h"

#include <cstdio>

namespace {

constexpr std::size_t shown_bytes = 40;

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at `at` (Unicode's table of
// well-formed sequences: no overlong form, no surrogate, nothing beyond
// U+10FFFF), or 0.
std::size_t sequence_length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // The second byte's range depends on the lead; later ones are any
  // continuation byte.
  unsigned char low = 0x80, high = 0xBF;
  std::size_t length;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (!is_continuation(byte(i))) return 0;
  return length;
}

void escape_byte(unsigned char c, std::string& out) {
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02X", c);
  out += hex;
}

}  // namespace

std::string name_excerpt(const std::string& name) {
  std::string out;
  std::size_t at = 0;
  while (at < name.size()) {
    const auto c = static_cast<unsigned char>(name[at]);
    std::size_t length = sequence_length(name, at);
    if (at + (length ? length : 1) > shown_bytes) break;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (length == 1 && c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (length > 1 && !(c == 0xC2 && static_cast<unsigned char>(name[at + 1]) < 0xA0)) {
      out.append(name, at, length);  // any character beyond U+009F
    } else {
      // C0 controls, DEL and the C1 controls U+0080..U+009F (C2 80..C2 9F),
      // and a byte of no valid sequence: each byte escaped.
      if (length == 0) length = 1;
      for (std::size_t i = 0; i < length; ++i)
        escape_byte(static_cast<unsigned char>(name[at + i]), out);
    }
    at += length;
  }
  if (at < name.size()) out += "...";
  return out;
}
