/*
 * Gets the series' terms from series_terms and adds them with the grid sum on the native lanes;
 * grid_sum_alone goes through grid_sum_of_terms and keeps only the value, dropping the step count.
 */
#include "grid_sum_alone.h"

#include "series_terms.h"
#include "simd_lanes.h"

grid_sum::Sum grid_sum_of_terms(double constant_term, double shock_weight, double variance_weight,
                                double start_variance, const double* squared_values,
                                std::int32_t count) {
  const std::vector<double>& terms = series_terms(constant_term, shock_weight, variance_weight,
                                                  start_variance, squared_values, count);
  // Starts from 0.0, as in_order_sum does, because the starting value affects how later additions
  // round.
  return grid_sum::grid_sum<lanes::NativeLanes>(0.0, terms.data(),
                                                static_cast<std::int64_t>(terms.size()));
}

double grid_sum_alone(double constant_term, double shock_weight, double variance_weight,
                      double start_variance, const double* squared_values, std::int32_t count) {
  return grid_sum_of_terms(constant_term, shock_weight, variance_weight, start_variance,
                           squared_values, count)
      .value;
}
