#pragma once
// A count on a command line: the whole of `text` as a whole number from 1 to
// `most`, in decimal digits only (no sign, no space), or nothing.
#include <optional>
#include <string_view>

inline std::optional<int> whole_number(std::string_view text, int most) {
  if (text.empty()) return {};
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return {};
    value = 10 * value + (c - '0');
    if (value > most) return {};
  }
  if (value < 1) return {};
  return value;
}
