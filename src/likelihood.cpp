/*
 * Evaluates the likelihood sum with a vector kernel when its preconditions hold and with
 * likelihood_plain otherwise, so the caller gets a value either way. Where the vector kernel is
 * built, both evaluators go through run_vector: one keeps only the value, the other also returns
 * the counters that tell how the kernel got it. Elsewhere both end in the plain loop and the
 * counters are zero. No state is kept here between calls.
 */
#include "likelihood.h"

#include "c_library_log_check.h"
#include "fast_kernel_internals.h"
#include "likelihood_plain.h"
#include "rounding_mode.h"
#include "vector_kernel_gate.h"

#if GARCH_VECTOR_LIKELIHOOD

#include "vector_likelihood.h"

namespace {

using namespace vector_kernel;

// The flag is a template parameter, so likelihood() gets its own instantiation and does not test
// it at run time here.
template <bool spoil_guesses>
LikelihoodRun run_vector(double constant_term, double shock_weight,
                         double variance_weight, double start_variance,
                         const double* squared_values, std::int32_t count) {
  // The tests stop at the first that fails. A count of 0 or 1 has no terms to sum and goes
  // straight to the plain loop.
  if (count > 1 && c_library_log_accepted() && rounds_to_nearest() &&
      parameters_keep_h_positive_normal(constant_term, shock_weight, variance_weight,
                                        start_variance)) {
    const VectorResult r = vector_likelihood<lanes::NativeLanes, spoil_guesses>(
        constant_term, shock_weight, variance_weight, start_variance, squared_values, count);
    // A result not marked valid is dropped whole, counters included, and the plain loop below
    // starts again from start_variance.
    if (r.valid)
      return {r.sum, true, r.fallbacks, r.chunks.checked, r.chunks.recomputed, r.exact_stretches};
  }
  // The false and the zeros describe the plain loop even when the kernel ran first and its result
  // was dropped.
  return {likelihood_plain(constant_term, shock_weight, variance_weight, start_variance,
                           squared_values, count),
          false, 0, 0, 0};
}

}  // namespace

bool likelihood_vector_kernel_built() { return true; }
const char* likelihood_lane_type() { return lanes::NativeLanes::name; }

double likelihood(double constant_term, double shock_weight, double variance_weight,
                  double start_variance, const double* squared_values, std::int32_t count) {
  return run_vector<false>(constant_term, shock_weight, variance_weight, start_variance,
                           squared_values, count)
      .value;
}

LikelihoodRun likelihood_run(double constant_term, double shock_weight,
                             double variance_weight, double start_variance,
                             const double* squared_values, std::int32_t count,
                             bool spoil_guesses) {
  return spoil_guesses ? run_vector<true>(constant_term, shock_weight, variance_weight,
                                          start_variance, squared_values, count)
                       : run_vector<false>(constant_term, shock_weight, variance_weight,
                                           start_variance, squared_values, count);
}

#else  // the plain loop is the kernel

bool likelihood_vector_kernel_built() { return false; }
const char* likelihood_lane_type() { return "plain loop"; }

double likelihood(double constant_term, double shock_weight, double variance_weight,
                  double start_variance, const double* squared_values, std::int32_t count) {
  return likelihood_plain(constant_term, shock_weight, variance_weight, start_variance,
                          squared_values, count);
}

LikelihoodRun likelihood_run(double constant_term, double shock_weight,
                             double variance_weight, double start_variance,
                             const double* squared_values, std::int32_t count, bool) {
  // The unnamed flag is ignored: both of its values give the same result.
  return {likelihood(constant_term, shock_weight, variance_weight, start_variance,
                     squared_values, count),
          false, 0, 0, 0};
}

#endif
