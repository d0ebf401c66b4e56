#pragma once
#include <cstdint>

// The other floor: the in-order sum alone, s = s + term over the count - 1
// terms of the series, computed beforehand (on the first call, from its
// arguments).  One dependent addition a step: no kernel that adds the terms
// in index order, as the result's bits require, runs faster.
double in_order_sum(double constant_term, double shock_weight, double variance_weight,
                    double start_variance, const double* squared_values, std::int32_t count);
