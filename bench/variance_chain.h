#pragma once
#include <cstdint>

// The chain floor: the variance recursion of likelihood() alone, one step
// after the other, the two dependent fused multiply-adds a step, with a
// running sum of h so that nothing is optimised away.  A kernel that runs the
// recursion step by step cannot beat it; likelihood() runs it in speculative
// chunks side by side (variance_chains.h), so it can.
double variance_chain(double constant_term, double shock_weight,
                      double variance_weight, double start_variance,
                      const double* squared_values, std::int32_t count);
