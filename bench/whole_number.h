#pragma once
// Command-line counts of the benchmarks.
#include <optional>

// The whole of `text` as a whole number from 1 to `most` (decimal digits
// only: no sign, no space), or nothing.
inline std::optional<int> whole_number(const char* text, int most) {
  int value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return {};
    value = 10 * value + (*c - '0');
    if (value > most) return {};
  }
  if (*text == '\0' || value < 1) return {};
  return value;
}
