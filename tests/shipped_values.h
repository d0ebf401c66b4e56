#pragma once
// The probes' own reading of data.dat in the working directory: fscanf's
// %lf, apart from the program's reader, so that what they print is computed
// without it.  The values and their squares, or false where the file does
// not hold 10000 numbers.
#include <cstdint>
#include <cstdio>
#include <vector>

inline bool read_shipped_values(std::vector<double>& values, std::vector<double>& squares) {
  constexpr std::int32_t count = 10000;
  values.assign(count, 0.0);
  squares.assign(count, 0.0);
  std::FILE* file = std::fopen("data.dat", "r");
  if (!file) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    if (std::fscanf(file, "%lf", &values[i]) != 1) {
      std::fclose(file);
      return false;
    }
    squares[i] = values[i] * values[i];
  }
  std::fclose(file);
  return true;
}
