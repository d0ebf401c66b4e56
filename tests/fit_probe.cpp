// For garch-fit's end-to-end test: the benchmark's objective s at given
// parameters, computed apart from the fit.  Reads every number of FILE with a
// bare fscanf loop, and for each triple of parameters (hexadecimal floats,
// as Python's float.hex writes them) prints
//   likelihood(omega, alpha, beta, vvar(y), y^2, n)
// as a hexadecimal float on a line of its own.
//
//   fit_probe FILE OMEGA ALPHA BETA [OMEGA ALPHA BETA ...]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "likelihood.h"
#include "vvar.h"

int main(int argc, char** argv) {
  if (argc < 5 || (argc - 2) % 3 != 0) return 2;
  std::FILE* file = std::fopen(argv[1], "r");
  if (!file) return 2;
  std::vector<double> values, squares;
  for (double value; std::fscanf(file, "%lf", &value) == 1;) {
    values.push_back(value);
    squares.push_back(value * value);
  }
  std::fclose(file);
  const auto n = static_cast<std::int32_t>(values.size());
  const double start = vvar(values.data(), static_cast<std::uint32_t>(n));
  for (int i = 2; i + 2 < argc; i += 3) {
    const double omega = std::strtod(argv[i], nullptr);
    const double alpha = std::strtod(argv[i + 1], nullptr);
    const double beta = std::strtod(argv[i + 2], nullptr);
    std::printf("%a\n", likelihood(omega, alpha, beta, start, squares.data(), n));
  }
  return 0;
}
