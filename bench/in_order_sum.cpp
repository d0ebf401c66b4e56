/*
 * Adds the terms from series_terms one by one into a running double.
 */
#include "in_order_sum.h"

#include "series_terms.h"

double in_order_sum(double constant_term, double shock_weight, double variance_weight,
                    double start_variance, const double* squared_values, std::int32_t count) {
  const std::vector<double>& terms = series_terms(constant_term, shock_weight, variance_weight,
                                                  start_variance, squared_values, count);
  double s = 0.0;
  // Regrouping these additions would change the rounding, and so the bits.
  for (const double term : terms) s = s + term;
  return s;
}
