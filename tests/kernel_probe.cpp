// Prints what the program's result line should say about "data.dat" in the
// current directory, for the end-to-end tests: the likelihood of the first
// 10000 numbers (read with a bare fscanf loop, apart from the program's own
// reader) under the program's parameters, by likelihood() and by the plain
// loop (which a program built for other lanes than this probe must match),
// the clock's rate and the largest reading clock_t holds.
//
//   likelihood %f
//   plain_likelihood %f
//   clocks_per_second %f
//   clock_t_max <integer>
//
// Each line ends with this platform's text line break, which the test reads
// off the raw bytes.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "likelihood.h"
#include "likelihood_plain.h"
#include "shipped_values.h"
#include "vvar.h"

int main() {
  std::vector<double> values, squares;
  if (!read_shipped_values(values, squares)) return 2;
  const auto count = static_cast<std::int32_t>(values.size());
  const double start = vvar(values.data(), count);
  std::printf("likelihood %f\n", likelihood(0.001, 0.85, 0.01, start, squares.data(), count));
  std::printf("plain_likelihood %f\n",
              likelihood_plain(0.001, 0.85, 0.01, start, squares.data(), count));
  std::printf("clocks_per_second %f\n", static_cast<double>(CLOCKS_PER_SEC));
  const auto clock_max = static_cast<long long>(std::numeric_limits<std::clock_t>::max());
  std::printf("clock_t_max %s\n", std::to_string(clock_max).c_str());
  return 0;
}
