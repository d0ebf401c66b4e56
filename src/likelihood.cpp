#include "likelihood.h"

#include <bit>
#include <cfloat>
#include <cmath>

#include "fast_kernel_internals.h"
#include "likelihood_plain.h"

// The vector kernel needs a C library log with an established error bound
// (see the window W in vector_log.h): glibc 2.28 or later.
#if !defined(GARCH_PLAIN_LIKELIHOOD) && defined(__GLIBC__) && \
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

template <class L, bool count_fallbacks>
class VectorLikelihood {
 public:
  VectorLikelihood(double constant_term, double shock_weight, double variance_weight,
                   double start_variance, const double* squared_values)
      : c_(constant_term), sw_(shock_weight), vw_(variance_weight),
        values_(squared_values), h_(start_variance), prev_(squared_values[0]),
        signs_(L::broadcast_bits(std::bit_cast<std::uint64_t>(squared_values[0]))) {}

  // Runs steps 1 .. count-1; returns false where the plain loop must decide.
  bool run(std::int32_t count) {
    const std::int64_t blocks = (count - 1) / block_steps;
    // Pass p chains block p, logs block p-1, sums block p-2.
    for (std::int64_t p = 0; p < blocks + 2; ++p) {
      const bool chain = p < blocks, logs = p >= 1 && p <= blocks, sum = p >= 2;
      if (chain && logs && sum) pass<true, true, true>(p);
      else if (chain && logs) pass<true, true, false>(p);
      else if (chain) pass<true, false, false>(p);
      else if (logs && sum) pass<false, true, true>(p);
      else if (logs) pass<false, true, false>(p);
      else if (sum) pass<false, false, true>(p);
    }
    tail(1 + blocks * block_steps, count);
    return !L::sign_bit_set(signs_) && !(tail_signs_ >> 63) && std::isfinite(h_);
  }

  double sum() const { return s_; }
  std::uint64_t fallbacks() const { return fallbacks_; }

 private:
  using D = typename L::D;
  static constexpr int groups = block_steps / L::width;

  static std::int64_t first_step(std::int64_t block) { return 1 + block * block_steps; }

  template <bool chain, bool logs, bool sum>
  [[gnu::always_inline]] void pass(std::int64_t p) {
    double* const chain_h = h_buf_[p & 1];
    const double* const chain_next = values_ + first_step(p);
    const double* const log_h = h_buf_[(p - 1) & 1];
    const double* const log_values = values_ + first_step(p - 1);
    double* const log_terms = term_buf_[(p - 1) & 1];
    const double* const sum_terms = term_buf_[p & 1];  // block p-2
    std::uint64_t uncertain = 0;
    for (int g = 0; g < groups; ++g) {
      if constexpr (chain) {
        for (int q = 0; q < L::width; ++q) {
          const int i = g * L::width + q;
          const double u = std::fma(h_, vw_, c_);
          h_ = std::fma(prev_, sw_, u);
          chain_h[i] = h_;
          prev_ = chain_next[i];
        }
      }
      if constexpr (logs) {
        const int i = g * L::width;
        const D h = L::load(log_h + i);
        const D cur = L::load(log_values + i);
        unsigned lanes;
        const D log_h_value = vector_log::log_rounded<L>(h, lanes);
        L::store(log_terms + i, L::add(L::div(cur, h), log_h_value));
        uncertain |= std::uint64_t{lanes} << i;
        signs_ = L::bit_or(signs_, L::bits(cur));
      }
      if constexpr (sum) {
        for (int q = 0; q < L::width; ++q) s_ = s_ + sum_terms[g * L::width + q];
      }
    }
    if constexpr (logs) {
      if constexpr (count_fallbacks) fallbacks_ += std::popcount(uncertain);
      for (; uncertain; uncertain &= uncertain - 1) {
        const int i = std::countr_zero(uncertain);
        log_terms[i] = log_values[i] / log_h[i] + std::log(log_h[i]);
      }
    }
  }

  // The last count-1 mod 64 steps, one lane at a time.
  void tail(std::int64_t from, std::int32_t count) {
    using S = lanes::ScalarLanes;
    for (std::int64_t t = from; t < count; ++t) {
      const double u = std::fma(h_, vw_, c_);
      h_ = std::fma(prev_, sw_, u);
      const double cur = values_[t];
      unsigned uncertain;
      double log_h = vector_log::log_rounded<S>(h_, uncertain);
      if (uncertain) {
        log_h = std::log(h_);
        if constexpr (count_fallbacks) ++fallbacks_;
      }
      s_ = s_ + (cur / h_ + log_h);
      tail_signs_ |= std::bit_cast<std::uint64_t>(cur);
      prev_ = cur;
    }
  }

  const double c_, sw_, vw_;
  const double* const values_;
  double h_, prev_;
  double s_ = 0.0;
  typename L::I signs_;
  std::uint64_t tail_signs_ = 0;
  std::uint64_t fallbacks_ = 0;
  alignas(64) double h_buf_[2][block_steps];
  alignas(64) double term_buf_[2][block_steps];
};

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
    VectorLikelihood<lanes::NativeLanes, count_fallbacks> kernel(
        constant_term, shock_weight, variance_weight, start_variance, squared_values);
    if (kernel.run(count)) return {kernel.sum(), true, kernel.fallbacks()};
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
