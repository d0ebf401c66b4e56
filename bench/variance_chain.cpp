/*
 * Steps the variance h through the series and returns the sum of its values; start_variance is not
 * in the sum, and a count of 1 or less gives 0.0.
 */
#include "variance_chain.h"

#include <cmath>

#include "hardware_fma.h"

double variance_chain(double constant_term, double shock_weight,
                      double variance_weight, double start_variance,
                      const double* squared_values, std::int32_t count) {
  double h = start_variance;
  double s = 0.0;
  for (std::int32_t t = 1; t < count; ++t) {
    h = std::fma(squared_values[t - 1], shock_weight,
                 std::fma(h, variance_weight, constant_term));
    s = s + h;
  }
  return s;
}
