#pragma once
#include <cstdint>

// The floor: the variance recursion of likelihood() alone, the two dependent
// fused multiply-adds a step, with a running sum of h so that nothing is
// optimised away.  No kernel that keeps the recursion's order beats it.
double variance_chain(double constant_term, double shock_weight,
                      double variance_weight, double start_variance,
                      const double* squared_values, std::int32_t count);
