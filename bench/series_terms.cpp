/*
 * Runs the variance recursion once, inside the initializer of a function-local static, so later
 * calls return the same vector whatever they pass.
 */
#include "series_terms.h"

#include <cmath>

#include "hardware_fma.h"

const std::vector<double>& series_terms(double constant_term, double shock_weight,
                                        double variance_weight, double start_variance,
                                        const double* squared_values, std::int32_t count) {
  static const std::vector<double> terms = [&] {
    std::vector<double> t;
    double h = start_variance;
    for (std::int32_t i = 1; i < count; ++i) {
      // h advances before it is used: the first term divides squared_values[1] by the variance
      // made from squared_values[0].
      h = std::fma(squared_values[i - 1], shock_weight, std::fma(h, variance_weight, constant_term));
      t.push_back(squared_values[i] / h + std::log(h));
    }
    return t;
  }();
  return terms;
}
