#pragma once
#include <cstdint>

#include "grid_sum.h"

// The grid sum alone (grid_sum.h, with the kernel's lanes) over the same
// terms as in_order_sum, with the same bits: each block that stays in one
// binade of the running sum is one exact addition in the chain, so it is
// not held to one addition's latency a step.
double grid_sum_alone(double constant_term, double shock_weight, double variance_weight,
                      double start_variance, const double* squared_values, std::int32_t count);

// The same sum with the count of steps it added on the grid.
grid_sum::Sum grid_sum_of_terms(double constant_term, double shock_weight, double variance_weight,
                                double start_variance, const double* squared_values,
                                std::int32_t count);
