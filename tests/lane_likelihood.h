#pragma once
// The likelihood on a chosen lane type, for the typed tests: the lanes
// likelihood() takes (NativeLanes) through likelihood_run() itself, every
// other lane type the build has through the vector kernel's template with
// likelihood_run()'s screening and plain-loop fallback.  So an AVX-512
// machine checks the AVX2 and the scalar kernels' bits too.
//
// Where the C library's log has no established bound (GARCH_VECTOR_LIKELIHOOD
// is 0) the kernel's rounding test does not hold, so only the native entry,
// the plain loop there, is tested.

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "built_lane_types.h"
#include "fast_kernel_internals.h"
#include "likelihood_plain.h"
#include "simd_lanes.h"
#include "vector_kernel_gate.h"

#if GARCH_VECTOR_LIKELIHOOD
#include "vector_likelihood.h"
using KernelLaneTypes = BuiltLaneTypes;
#else
using KernelLaneTypes = ::testing::Types<lanes::NativeLanes>;
#endif

template <class L>
inline constexpr bool production_lanes = std::is_same_v<L, lanes::NativeLanes>;

// Whether the entry for L runs the vector kernel at all (not so for the
// native lanes where likelihood() is the plain loop).
template <class L>
bool kernel_on_lanes() {
  return production_lanes<L> ? likelihood_vector_kernel_built() : true;
}

template <class L>
LikelihoodRun likelihood_run_on(double constant_term, double shock_weight,
                                double variance_weight, double start_variance,
                                const double* squared_values, std::int32_t count,
                                bool spoil_guesses = false) {
  if constexpr (production_lanes<L>) {
    return likelihood_run(constant_term, shock_weight, variance_weight, start_variance,
                          squared_values, count, spoil_guesses);
  } else {
#if GARCH_VECTOR_LIKELIHOOD
    using vector_kernel::vector_likelihood;
    if (count > 1 && vector_kernel::parameters_keep_h_positive_normal(
                         constant_term, shock_weight, variance_weight, start_variance)) {
      const auto run = spoil_guesses ? vector_likelihood<L, true> : vector_likelihood<L, false>;
      const vector_kernel::VectorResult r = run(constant_term, shock_weight, variance_weight,
                                                start_variance, squared_values, count);
      if (r.valid)
        return {r.sum, true, r.fallbacks, r.chunks.checked, r.chunks.recomputed,
                r.exact_stretches};
    }
    return {likelihood_plain(constant_term, shock_weight, variance_weight, start_variance,
                             squared_values, count),
            false, 0, 0, 0, 0};
#endif
  }
}
