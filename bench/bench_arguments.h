#pragma once
// The benchmarks' command lines: their counts, and the one line that refuses
// a bad one.
#include <cstdio>
#include <optional>
#include <string>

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

// Says on standard error that `program` refuses its arguments, and gives
// the status for that, 2.
inline int refuse_arguments(const char* program, int argc, char** argv) {
  std::string given;
  for (int i = 1; i < argc; ++i) given += std::string(i > 1 ? " " : "") + argv[i];
  std::fprintf(stderr, "%s: bad arguments '%s' (see --help)\n", program, given.c_str());
  return 2;
}
