/*
 * Fills y with the logarithms of x, using native lanes for the largest multiple of their width and
 * single lanes for the rest, and returns how many elements std::log had to recompute.
 */
#include <cfloat>
#include <cmath>

#include "fast_kernel_internals.h"
#include "vector_log.h"

namespace {

template <class L>
std::size_t log_lanes(const double* x, double* y, std::size_t count) {
  std::size_t fallbacks = 0;
  for (std::size_t i = 0; i + L::width <= count; i += L::width) {
    const typename L::D v = L::load(x + i);
    unsigned uncertain;
    L::store(y + i, vector_log::log_rounded<L>(v, uncertain));
    // Each pass clears the lowest set bit: mask 0b1010 redoes lanes 1 and 3. A NaN fails the range
    // test and comes here too. Since x is read again after y is stored, the arrays must not
    // overlap.
    for (unsigned lanes = uncertain | L::outside(v, DBL_MIN, DBL_MAX); lanes;
         lanes &= lanes - 1) {
      const std::size_t lane = i + static_cast<std::size_t>(__builtin_ctz(lanes));
      y[lane] = std::log(x[lane]);
      ++fallbacks;
    }
  }
  return fallbacks;
}

}  // namespace

std::size_t log_array(const double* x, double* y, std::size_t count) {
  using Native = lanes::NativeLanes;
  // With width 4 and count 10, this is 8, leaving 2 for the scalar lanes.
  const std::size_t vector_part = count - count % Native::width;
  return log_lanes<Native>(x, y, vector_part) +
         log_lanes<lanes::ScalarLanes>(x + vector_part, y + vector_part,
                                       count - vector_part);
}
