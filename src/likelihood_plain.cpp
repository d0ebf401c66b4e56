/*
 * Walks the series once, carrying the variance and the previous squared value from step to step
 * and adding one term for each index from 1.
 */
#include "likelihood_plain.h"

#include <cmath>

#include "hardware_fma.h"

double likelihood_plain(double constant_term, double shock_weight,
                        double variance_weight, double start_variance,
                        const double* squared_values, std::int32_t count) {
  if (count <= 1) return 0.0;
  double h = start_variance;
  double s = 0.0;
  double prev = squared_values[0];
  for (std::int32_t t = 1; t < count; ++t) {
    // Two fused operations, each rounded once; regrouping them can change the last bit of h.
    const double u = std::fma(h, variance_weight, constant_term);
    h = std::fma(prev, shock_weight, u);
    const double cur = squared_values[t];
    // The quotient and the logarithm are added together first, then to s.
    s = s + (cur / h + std::log(h));
    prev = cur;
  }
  return s;
}
