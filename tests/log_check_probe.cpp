// Prints, for the tests of the start-up check under an interposed log
// (interposed_log_test.py), whether the kernel is built, whether the check
// accepted this process's log, and the bits of likelihood() and of the
// plain loop on a one-step series and on the first 10000 numbers of
// "data.dat" in the current directory (read with a bare fscanf loop) at the
// program's parameters, each double as 16 hex digits of its IEEE bits:
//
//   kernel 0|1
//   accepted 0|1
//   one_step LIKELIHOOD PLAIN
//   shipped LIKELIHOOD PLAIN

#include <bit>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "c_library_log_check.h"
#include "fast_kernel_internals.h"
#include "likelihood.h"
#include "likelihood_plain.h"
#include "vvar.h"

namespace {

void print_both(const char* name, double start_variance, const std::vector<double>& squares) {
  const auto count = static_cast<std::int32_t>(squares.size());
  const double value = likelihood(0.001, 0.85, 0.01, start_variance, squares.data(), count);
  const double plain = likelihood_plain(0.001, 0.85, 0.01, start_variance, squares.data(), count);
  std::printf("%s %016llx %016llx\n", name,
              static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)),
              static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(plain)));
}

}  // namespace

int main() {
  constexpr std::int32_t count = 10000;
  std::vector<double> values(count), squares(count);
  std::FILE* file = std::fopen("data.dat", "r");
  if (!file) return 2;
  for (std::int32_t i = 0; i < count; ++i) {
    if (std::fscanf(file, "%lf", &values[i]) != 1) return 2;
    squares[i] = values[i] * values[i];
  }
  std::fclose(file);
  std::printf("kernel %d\naccepted %d\n", likelihood_vector_kernel_built() ? 1 : 0,
              c_library_log_accepted() ? 1 : 0);
  print_both("one_step", 1.0, {2.5, 0.3});
  print_both("shipped", vvar(values.data(), count), squares);
  return 0;
}
