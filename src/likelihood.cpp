#include "likelihood.h"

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

#include "vector_log.h"

namespace {

// The variance chain is two dependent fused multiply-adds a step and cannot
// go faster; everything else is arranged to run beside it.  Steps are taken in
// blocks of 64.  While the chain computes block b, the same loop takes the
// logs and quotients of block b-1 (vector lanes, h read back from a buffer
// written a block earlier) and adds the terms of block b-2 to the sum in index
// order.  The lanes whose rounding is uncertain are collected in a 64-bit mask
// and given the C library's log once the block is done, before its terms are
// summed.  Interleaving the three stages in one loop keeps independent work in
// the processor's window while the chain waits on its latency.
//
// No lane needs a validity test: with constant_term a positive normal number,
// the weights, the start variance and every squared value >= 0 (checked once,
// the values by the sign bits of their OR), u = fma(h, vw, c) >= c and
// h = fma(prev, sw, u) >= u, so every h is normal and positive.  A NaN or an
// infinite h stays so to the end (NaN and infinity absorb the recursion), so
// a finite last h shows that every h was finite.  Any other input goes to the
// plain loop.
constexpr int block_steps = 64;

struct VectorResult {
  double sum;
  bool valid;  // false: the plain loop must decide
  std::uint64_t fallbacks;
};

// Steps 1 .. count-1 (count >= 2).  The recursion's state lives in locals so
// that it stays in registers across the passes.
template <class L, bool count_fallbacks>
VectorResult vector_likelihood(double constant_term, double shock_weight,
                               double variance_weight, double start_variance,
                               const double* squared_values, std::int32_t count) {
  using D = typename L::D;
  constexpr int groups = block_steps / L::width;
  const double c = constant_term, sw = shock_weight, vw = variance_weight;
  double h = start_variance;
  double prev = squared_values[0];
  double s = 0.0;
  typename L::I signs = L::broadcast_bits(std::bit_cast<std::uint64_t>(prev));
  std::uint64_t fallbacks = 0;
  alignas(64) double h_buf[2][block_steps];
  alignas(64) double term_buf[2][block_steps];
  const auto first_step = [](std::int64_t block) { return 1 + block * block_steps; };

  // Pass p chains block p, takes the logs of block p-1 and sums block p-2.
  const auto pass = [&]<bool chain, bool logs, bool sum>(std::int64_t p)
      __attribute__((always_inline)) {
    // Each pointer is formed only in the passes that use it: block p-1 of the
    // series does not exist in the first pass, nor block p in the last ones.
    double* const chain_h = h_buf[p & 1];
    const double* const chain_next = chain ? squared_values + first_step(p) : nullptr;
    const double* const log_h = h_buf[(p - 1) & 1];
    const double* const log_values = logs ? squared_values + first_step(p - 1) : nullptr;
    double* const log_terms = term_buf[(p - 1) & 1];
    const double* const sum_terms = term_buf[p & 1];  // block p-2
    std::uint64_t uncertain = 0;
    for (int g = 0; g < groups; ++g) {
      if constexpr (chain) {
        for (int q = 0; q < L::width; ++q) {
          const int i = g * L::width + q;
          const double u = std::fma(h, vw, c);
          h = std::fma(prev, sw, u);
          chain_h[i] = h;
          prev = chain_next[i];
        }
      }
      if constexpr (logs) {
        const int i = g * L::width;
        const D hv = L::load(log_h + i);
        const D cur = L::load(log_values + i);
        unsigned lanes;
        const D log_hv = vector_log::log_rounded<L>(hv, lanes);
        L::store(log_terms + i, L::add(L::div(cur, hv), log_hv));
        uncertain |= std::uint64_t{lanes} << i;
        signs = L::bit_or(signs, L::bits(cur));
      }
      if constexpr (sum) {
        for (int q = 0; q < L::width; ++q) s = s + sum_terms[g * L::width + q];
      }
    }
    if constexpr (logs) {
      if constexpr (count_fallbacks) fallbacks += std::popcount(uncertain);
      for (; uncertain; uncertain &= uncertain - 1) {
        const int i = std::countr_zero(uncertain);
        log_terms[i] = log_values[i] / log_h[i] + std::log(log_h[i]);
      }
    }
  };

  const std::int64_t blocks = (count - 1) / block_steps;
  for (std::int64_t p = 0; p < blocks + 2; ++p) {
    const bool chain = p < blocks, logs = p >= 1 && p <= blocks, sum = p >= 2;
    if (chain && logs && sum) pass.template operator()<true, true, true>(p);
    else if (chain && logs) pass.template operator()<true, true, false>(p);
    else if (chain) pass.template operator()<true, false, false>(p);
    else if (logs && sum) pass.template operator()<false, true, true>(p);
    else if (logs) pass.template operator()<false, true, false>(p);
    else if (sum) pass.template operator()<false, false, true>(p);
  }

  // The last (count-1) mod 64 steps, one lane at a time.
  std::uint64_t tail_signs = 0;
  for (std::int64_t t = first_step(blocks); t < count; ++t) {
    const double u = std::fma(h, vw, c);
    h = std::fma(prev, sw, u);
    const double cur = squared_values[t];
    unsigned uncertain;
    double log_h = vector_log::log_rounded<lanes::ScalarLanes>(h, uncertain);
    if (uncertain) {
      log_h = std::log(h);
      if constexpr (count_fallbacks) ++fallbacks;
    }
    s = s + (cur / h + log_h);
    tail_signs |= std::bit_cast<std::uint64_t>(cur);
    prev = cur;
  }
  const bool valid = !L::sign_bit_set(signs) && !(tail_signs >> 63) && std::isfinite(h);
  return {s, valid, fallbacks};
}

bool parameters_keep_h_positive_normal(double constant_term, double shock_weight,
                                       double variance_weight, double start_variance) {
  return constant_term >= DBL_MIN && shock_weight >= 0.0 && variance_weight >= 0.0 &&
         start_variance >= 0.0;
}

template <bool count_fallbacks>
LikelihoodRun run_vector(double constant_term, double shock_weight,
                         double variance_weight, double start_variance,
                         const double* squared_values, std::int32_t count) {
  if (count > 1 && parameters_keep_h_positive_normal(constant_term, shock_weight,
                                                     variance_weight, start_variance)) {
    const VectorResult r = vector_likelihood<lanes::NativeLanes, count_fallbacks>(
        constant_term, shock_weight, variance_weight, start_variance, squared_values, count);
    if (r.valid) return {r.sum, true, r.fallbacks};
  }
  return {likelihood_plain(constant_term, shock_weight, variance_weight, start_variance,
                           squared_values, count),
          false, 0};
}

}  // namespace

bool likelihood_vector_kernel_built() { return true; }

double likelihood(double constant_term, double shock_weight, double variance_weight,
                  double start_variance, const double* squared_values, std::int32_t count) {
  return run_vector<false>(constant_term, shock_weight, variance_weight, start_variance,
                           squared_values, count)
      .value;
}

LikelihoodRun likelihood_run(double constant_term, double shock_weight,
                             double variance_weight, double start_variance,
                             const double* squared_values, std::int32_t count) {
  return run_vector<true>(constant_term, shock_weight, variance_weight, start_variance,
                          squared_values, count);
}

#else  // the plain loop is the kernel

bool likelihood_vector_kernel_built() { return false; }

double likelihood(double constant_term, double shock_weight, double variance_weight,
                  double start_variance, const double* squared_values, std::int32_t count) {
  return likelihood_plain(constant_term, shock_weight, variance_weight, start_variance,
                          squared_values, count);
}

LikelihoodRun likelihood_run(double constant_term, double shock_weight,
                             double variance_weight, double start_variance,
                             const double* squared_values, std::int32_t count) {
  return {likelihood(constant_term, shock_weight, variance_weight, start_variance,
                     squared_values, count),
          false, 0};
}

#endif
