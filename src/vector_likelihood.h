#pragma once
// The vector likelihood kernel over any lane type: likelihood.cpp runs it on
// the build's native lanes, the tests on every lane type the build has.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "term_pipeline.h"
#include "variance_chains.h"

namespace vector_kernel {

// The kernel takes the series in stretches.  For each, the variance chains
// (variance_chains.h) compute every h of the stretch into a buffer, the
// chunks side by side in vector lanes where the recursion contracts fast
// enough for speculation to pay; then the term pipeline (term_pipeline.h)
// takes the logarithms and quotients and adds the terms to the one sum, in
// index order.
//
// No lane needs a validity test: with constant_term a positive normal number,
// the weights, the start variance and every squared value >= 0 (checked once,
// the values by the sign bits of their OR), u = fma(h, vw, c) >= c and
// h = fma(prev, sw, u) >= u, so every h is normal and positive.  A NaN or an
// infinite h stays so to the end (NaN and infinity absorb the recursion), so
// a finite last h shows that every h was finite.  Any other input goes to the
// plain loop.
//
// Memory: the buffer of h, longest_stretch doubles (128 KiB), on the stack,
// and the term pipeline's 8 KiB; nothing from the heap.

// The longest speculative stretch: a series of up to 16384 steps is one, a
// longer one is cut into stretches of equal length.  The longer the stretch,
// the smaller the share of the chains' warm-ups, which grow with the
// variance weight: 16 chains of 400 warm-up steps at weight 0.9.
constexpr std::int64_t longest_stretch = 16384;
// Where the chains do not speculate, stretches of 256 steps, alternating
// between the two halves of the first 512 of the buffer.
constexpr std::int64_t exact_stretch_steps = 256;
// The longest warm-up looked for: one as long as the longest stretch
// cannot pay (speculative_chunk() decides for the shorter ones).
constexpr int max_warm_up = longest_stretch;

struct VectorResult {
  double sum;
  bool valid;  // false: the plain loop must decide
  std::uint64_t fallbacks;
  variance_chains::ChunkCounts chunks;
  std::uint64_t exact_stretches;  // stretches of the exact chain beside the terms
};

// Steps 1 .. count-1 (count >= 2).  Speculative stretches run one after the
// other: the chains fill the buffer, then the term pipeline empties it.
// Where the chains cannot speculate, each stretch's exact chain runs inside
// the loop that takes the previous stretch's terms, a step a lane of terms,
// as fast as the chain's latency allows.  Those stretches are short: the
// first one's chain overlaps with nothing, and a stretch longer than the one
// before it would leave the excess of its chain exposed too.
template <class L, bool spoil_guesses>
VectorResult vector_likelihood(double constant_term, double shock_weight,
                               double variance_weight, double start_variance,
                               const double* squared_values, std::int32_t count) {
  const variance_chains::Recursion recursion{constant_term, shock_weight, variance_weight};
  const int warm_up = variance_chains::warm_up_steps(variance_weight, max_warm_up);
  const std::int64_t steps = count - 1;
  const std::int64_t stretches = (steps + longest_stretch - 1) / longest_stretch;
  // Equal stretches, in whole blocks of terms but for the last.
  const std::int64_t stretch =
      ((steps + stretches - 1) / stretches + TermPipeline<L>::block_steps - 1) /
      TermPipeline<L>::block_steps * TermPipeline<L>::block_steps;
  alignas(64) double h[longest_stretch];
  TermPipeline<L> terms;
  variance_chains::ChunkCounts chunks;
  std::uint64_t exact_stretches = 0;
  double last_h = start_variance;
  if (variance_chains::speculative_chunk<L>(std::min(steps, stretch), warm_up) > 0) {
    for (std::int64_t first = 1; first < count; first += stretch) {
      const std::int64_t n = std::min<std::int64_t>(stretch, count - first);
      last_h = variance_chains::speculative_chains<L, spoil_guesses>(
          recursion, squared_values, first, n, last_h, warm_up, h, chunks);
      typename TermPipeline<L>::Idle idle;
      terms.add_stretch(h, squared_values + first, n, idle);
    }
  } else {
    double* const halves[2] = {h, h + exact_stretch_steps};
    std::int64_t n = std::min<std::int64_t>(steps, exact_stretch_steps);
    last_h = variance_chains::exact_chain(recursion, squared_values, 1, n, last_h, halves[0]);
    for (std::int64_t first = 1, s = 0; first < count; ++s) {
      const std::int64_t next = first + n;
      const std::int64_t next_n = std::min<std::int64_t>(count - next, exact_stretch_steps);
      variance_chains::ExactChainAhead ahead(recursion, squared_values + next - 1, next_n,
                                             last_h, halves[(s + 1) & 1]);
      terms.add_stretch(halves[s & 1], squared_values + first, n, ahead);
      last_h = ahead.finish();
      ++exact_stretches;
      first = next;
      n = next_n;
    }
  }
  const double sum = terms.finish();
  const bool valid = !terms.any_sign_bit() && !std::signbit(squared_values[0]) &&
                     std::isfinite(last_h);
  return {sum, valid, terms.fallbacks(), chunks, exact_stretches};
}

inline bool parameters_keep_h_positive_normal(double constant_term, double shock_weight,
                                              double variance_weight, double start_variance) {
  return constant_term >= DBL_MIN && shock_weight >= 0.0 && variance_weight >= 0.0 &&
         start_variance >= 0.0;
}

}  // namespace vector_kernel
