/*
 * Fixes the chain recursions' lane type to the build's native one, so callers need no template.
 */
#include "derivatives.h"

#include "derivative_chains.h"

Garch11Derivatives garch11_derivatives(const Garch11Parameters& p, double start_variance,
                                       const double* y2, std::int32_t n, bool with_score_outer, bool sequential) {
  // Taken in omega itself, not omega / v: ScaledObjective multiplies in the factor v afterwards.
  return derivative_chains::derivatives<lanes::NativeLanes>(p, start_variance, y2, n,
                                                            with_score_outer, sequential);
}
