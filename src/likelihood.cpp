#include "likelihood.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

#include "fast_kernel_internals.h"
#include "likelihood_plain.h"

// The vector kernel needs a C library log with an established error bound
// (see the window W in vector_log.h): glibc 2.28 or later, except on 32-bit
// x86, where glibc's log is not that implementation but the x87 unit's
// fyl2x, for which glibc states no such bound.
#if !defined(GARCH_PLAIN_LIKELIHOOD) && defined(__GLIBC__) && !defined(__i386__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
#define GARCH_VECTOR_LIKELIHOOD 1
#endif

#if GARCH_VECTOR_LIKELIHOOD

#include "term_pipeline.h"
#include "variance_chains.h"

namespace {

// The kernel takes the series in stretches of 256 steps a chain (2048 with
// eight chains, 4096 with sixteen).  For each, the variance chains
// (variance_chains.h) compute every h of the stretch into a buffer, the
// chunks side by side in vector lanes where the recursion contracts fast
// enough for speculation to pay; then the term pipeline
// (term_pipeline.h) takes the logarithms and quotients and adds the terms to
// the one sum, in index order.
//
// No lane needs a validity test: with constant_term a positive normal number,
// the weights, the start variance and every squared value >= 0 (checked once,
// the values by the sign bits of their OR), u = fma(h, vw, c) >= c and
// h = fma(prev, sw, u) >= u, so every h is normal and positive.  A NaN or an
// infinite h stays so to the end (NaN and infinity absorb the recursion), so
// a finite last h shows that every h was finite.  Any other input goes to the
// plain loop.
template <class L>
constexpr std::int64_t stretch_steps = 256 * L::chains;
constexpr std::int64_t exact_stretch_steps = 256;
// The longest warm-up: it allows variance weights up to about 0.71 (vw^124 <
// 2^-60: at 0.714 the warm-up is exactly 128), where the chains still cost
// half what one exact chain does.
constexpr int max_warm_up = 128;

struct VectorResult {
  double sum;
  bool valid;  // false: the plain loop must decide
  std::uint64_t fallbacks;
  variance_chains::ChunkCounts chunks;
};

// Steps 1 .. count-1 (count >= 2).  Where the chains cannot speculate, each
// stretch's exact chain runs inside the loop that takes the previous
// stretch's terms (two buffers of h, in turn), a step a lane of terms, as
// fast as the chain's latency allows.  Those stretches are short: the first
// one's chain overlaps with nothing, and a stretch longer than the one
// before it would leave the excess of its chain exposed too.
template <class L, bool spoil_guesses>
VectorResult vector_likelihood(double constant_term, double shock_weight,
                               double variance_weight, double start_variance,
                               const double* squared_values, std::int32_t count) {
  const variance_chains::Recursion recursion{constant_term, shock_weight, variance_weight};
  const int warm_up = variance_chains::warm_up_steps(variance_weight, max_warm_up);
  const auto stretch_length = [&](std::int64_t first) {
    const std::int64_t longest =
        !variance_chains::speculates<L>(stretch_steps<L>, warm_up)
            ? exact_stretch_steps
            : stretch_steps<L>;
    return std::min<std::int64_t>(count - first, longest);
  };
  alignas(64) double h[2][stretch_steps<L>];
  TermPipeline<L> terms;
  variance_chains::ChunkCounts chunks;
  std::int64_t n = stretch_length(1);
  double last_h = variance_chains::speculative_chains<L, spoil_guesses>(
      recursion, squared_values, 1, n, start_variance, warm_up, h[0], chunks);
  for (std::int64_t first = 1, s = 0; first < count; ++s) {
    const std::int64_t next = first + n;
    const std::int64_t next_n = next < count ? stretch_length(next) : 0;
    double* const next_h = h[(s + 1) & 1];
    if (next_n > 0 && !variance_chains::speculates<L>(next_n, warm_up)) {
      variance_chains::ExactChainAhead ahead(recursion, squared_values + next - 1, next_n,
                                             last_h, next_h);
      terms.add_stretch(h[s & 1], squared_values + first, n, ahead);
      last_h = ahead.finish();
    } else {
      typename TermPipeline<L>::Idle idle;
      terms.add_stretch(h[s & 1], squared_values + first, n, idle);
      if (next_n > 0)
        last_h = variance_chains::speculative_chains<L, spoil_guesses>(
            recursion, squared_values, next, next_n, last_h, warm_up, next_h, chunks);
    }
    first = next;
    n = next_n;
  }
  const double sum = terms.finish();
  const bool valid = !terms.any_sign_bit() && !std::signbit(squared_values[0]) &&
                     std::isfinite(last_h);
  return {sum, valid, terms.fallbacks(), chunks};
}

bool parameters_keep_h_positive_normal(double constant_term, double shock_weight,
                                       double variance_weight, double start_variance) {
  return constant_term >= DBL_MIN && shock_weight >= 0.0 && variance_weight >= 0.0 &&
         start_variance >= 0.0;
}

template <bool spoil_guesses>
LikelihoodRun run_vector(double constant_term, double shock_weight,
                         double variance_weight, double start_variance,
                         const double* squared_values, std::int32_t count) {
  if (count > 1 && parameters_keep_h_positive_normal(constant_term, shock_weight,
                                                     variance_weight, start_variance)) {
    const VectorResult r = vector_likelihood<lanes::NativeLanes, spoil_guesses>(
        constant_term, shock_weight, variance_weight, start_variance, squared_values, count);
    if (r.valid) return {r.sum, true, r.fallbacks, r.chunks.checked, r.chunks.recomputed};
  }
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
  return {likelihood(constant_term, shock_weight, variance_weight, start_variance,
                     squared_values, count),
          false, 0, 0, 0};
}

#endif
