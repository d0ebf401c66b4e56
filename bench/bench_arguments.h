#pragma once
// The benchmarks' command lines: their counts, their usage on --help, and
// the one line that refuses a bad one.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "whole_number.h"

// Says on standard error that `program` refuses its arguments, and gives
// the status for that, 2.
inline int refuse_arguments(const char* program, int argc, char** argv) {
  std::string given;
  for (int i = 1; i < argc; ++i) given += std::string(i > 1 ? " " : "") + argv[i];
  std::fprintf(stderr, "%s: bad arguments '%s' (see --help)\n", program, given.c_str());
  return 2;
}

// Whether the command line is --help alone, the usage then printed.
inline bool asked_for_usage(int argc, char** argv, const char* usage) {
  if (argc != 2 || std::strcmp(argv[1], "--help") != 0) return false;
  std::fputs(usage, stdout);
  return true;
}

// The value after option argv[i], once (`given` not yet set), a whole number
// within [least, most]: into `value`, i moved onto it, `given` set.
inline bool take_count(int argc, char** argv, int& i, bool& given, int& value, int least,
                       int most) {
  if (i + 1 == argc || given) return false;
  const std::optional<int> count = whole_number(argv[++i], most);
  if (!count || *count < least) return false;
  value = *count;
  return given = true;
}
