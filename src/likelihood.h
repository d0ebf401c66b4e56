#pragma once
#include <cstdint>

// Sum over t = 1 .. count-1 of squared_values[t] / h_t + ln h_t, where
//   h_t = fma(squared_values[t-1], shock_weight,
//             fma(h_(t-1), variance_weight, constant_term)),  h_0 = start_variance,
// accumulated in index order; 0.0 for count <= 1 without reading the array.
// ln is the C library's log, so the last bit of each term is that library's.
double likelihood(double constant_term, double shock_weight,
                  double variance_weight, double start_variance,
                  const double* squared_values, std::int32_t count);
