// The vector logarithm's unrounded result hi + lo must lie within
// log_error_bound_ulps of the true log, relative to 2^-53 |log x|, and within
// log_far_error_bound_ulps where its rounded result y has |y| >= 2^-4: the
// bounds tools/make_log_table.py proves term by term, on which the fallback
// windows rest.  A bits test cannot see a bound that is wrong by less than the
// window's margin, so this one measures the error itself, against
// libquadmath's 113-bit logq (2^-59 of the bound's unit), on every table
// row at the smallest and largest exponents, next to 1 (where log x ~ r is
// smallest, and the rounding of r^2 weighs most) and at random.

#include <gtest/gtest.h>
#include <quadmath.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "splitmix64.h"
#include "vector_log.h"

namespace {

using L = lanes::ScalarLanes;

// |hi + lo - log x| / (2^-53 |log x|); hi + lo is exact in 113 bits.  far:
// whether the far bound holds, as the rounding test decides it.
double error_in_bound_units(double x, bool& far) {
  std::uint64_t row;
  L::store_bits(&row, vector_log::log_row_offsets<L>(x));
  const vector_log::Unrounded<L> sum = vector_log::log_unrounded<L>(vector_log::log_reduce<L>(x, &row));
  far = std::fabs(sum.hi + sum.lo) >= vector_log::log_far_from;
  const __float128 value = static_cast<__float128>(sum.hi) + sum.lo;
  const __float128 truth = logq(static_cast<__float128>(x));
  if (truth == 0) return value == 0 ? 0.0 : 1e300;
  return static_cast<double>(fabsq(value - truth) / (fabsq(truth) * static_cast<__float128>(0x1p-53)));
}

TEST(LogErrorBound, HoldsOnEveryRowNextToOneAndAtRandom) {
  std::vector<double> inputs;
  // Both ends and the middle of every row's interval, at exponents 0, +-1
  // and the extremes (log x grows with the exponent, the errors of k ln 2
  // too).
  for (std::uint64_t j = 0; j < 256; ++j)
    for (std::int64_t k : {0, 1, -1, 1000, -1000})
      for (std::uint64_t within : {std::uint64_t{0}, std::uint64_t{1} << 43, (std::uint64_t{1} << 44) - 1}) {
        const std::uint64_t bits = vector_log::log_offset_bits + (j << 44) + within +
                                   (static_cast<std::uint64_t>(k) << 52);
        inputs.push_back(std::bit_cast<double>(bits));
      }
  // Next to 1: the smallest steps away and the widest r of the rows
  // around 1.
  for (int i = 1; i <= 20'000; ++i) {
    inputs.push_back(1.0 + i * 0x1p-52);
    inputs.push_back(1.0 - i * 0x1p-53);
    inputs.push_back(1.0 + 0x1p-9 - i * 0x1p-52);
    inputs.push_back(1.0 - 0x1p-10 + i * 0x1p-53);
  }
  Random random{53};
  for (int i = 0; i < 200'000; ++i) {
    std::uint64_t b;
    do b = random.next() >> 1; while ((b >> 52) == 0 || (b >> 52) == 0x7FF);
    inputs.push_back(std::bit_cast<double>(b));
    inputs.push_back(0.75 + 0.5 * random.uniform());
  }
  // Either side of |log x| = 2^-4, where the far bound starts to hold.
  for (int i = -20'000; i <= 20'000; ++i)
    for (double edge : {std::exp(0x1p-4), std::exp(-0x1p-4)}) inputs.push_back(edge + i * 0x1p-40);
  double worst[2] = {}, worst_x[2] = {};
  for (double x : inputs) {
    bool far;
    const double error = error_in_bound_units(x, far);
    for (int b = 0; b <= int{far}; ++b)
      if (error > worst[b]) {
        worst[b] = error;
        worst_x[b] = x;
      }
  }
  const double bound[2] = {vector_log::log_error_bound_ulps, vector_log::log_far_error_bound_ulps};
  for (int b : {0, 1}) {
    const char* where = b ? "where |y| >= 2^-4" : "everywhere";
    EXPECT_LE(worst[b], bound[b]) << where << std::hexfloat << ", at x = " << worst_x[b];
    std::printf("largest error %s %.6f of the bound's unit (bound %.6f), at x = %a\n", where,
                worst[b], bound[b], worst_x[b]);
  }
}

}  // namespace
