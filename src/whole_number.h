#pragma once
// A count on a command line: the whole of `text` as a whole number from 1 to
// `most`, in decimal digits only (no sign, no space), or nothing.
#include <optional>
#include <string_view>

inline std::optional<int> whole_number(std::string_view text, int most) {
  if (text.empty()) return {};
  // Wide enough for 10 most + 9, the most it holds before it is refused,
  // whatever `most` is (up to INT_MAX).
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return {};
    value = 10 * value + (c - '0');
    if (value > most) return {};
  }
  if (value < 1) return {};
  return static_cast<int>(value);
}
