#pragma once
// s at many parameter points in one pass over the series, for ranking the
// fit's start grid:
//   s(omega, alpha, beta) = sum over t = 1 .. n-1 of y2[t] / h_t + ln h_t,
//   h_t = fma(y2[t-1], alpha, fma(h_(t-1), beta, omega)),  h_0 = v,
// each point in one lane, the terms added into each lane's sum in index
// order, as the plain loop adds them.  h is the plain loop's bits; only the
// logarithm may differ: vector_log's is within 1 ulp of the correctly
// rounded one (its `uncertain` flag, which says where it might not be the C
// library's, is not needed here), so each term is within about an ulp of
// the plain loop's, and s within the rounding that its n - 1 additions
// carry anyway.  Ranking the grid needs no more: its scores are compared
// with each other and with margins of a hundredth of a term.
//
// The vectors of points run interleaved in one loop over t, so that each
// one's chain (two dependent FMAs a step) overlaps the others'.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>

#include "likelihood_plain.h"
#include "simd_lanes.h"
#include "vector_log.h"

namespace grid_scores {

// The logarithm in lanes of a positive normal finite x: vector_log's, its
// constants built once and held (vector_log.h says why).
template <class L>
struct VectorLog {
  vector_log::LogConstants<L> constants = vector_log::LogConstants<L>::held();
  __attribute__((always_inline)) typename L::D operator()(typename L::D x) const {
    unsigned uncertain;  // the error is below an ulp a term either way
    return vector_log::log_rounded<L>(x, uncertain, constants);
  }
};

// The C library's log, lane by lane: for builds whose kernel is the plain
// loop.
template <class L>
struct LibraryLog {
  typename L::D operator()(typename L::D x) const {
    alignas(64) double lanes[L::width];
    L::store(lanes, x);
    for (double& lane : lanes) lane = std::log(lane);
    return L::load(lanes);
  }
};

// How many vectors of points one loop interleaves: 24 points with AVX2 or
// 512-bit lanes (the fit's 21 in one pass, 6 or 3 vectors), 4 scalar chains.
template <class L>
inline constexpr int interleaved_vectors = L::width >= 4 ? 24 / L::width : 4;

// Whether vector_log can take every h_t of a point: its input must be a
// positive normal finite double.  h_t >= omega >= DBL_MIN (each FMA adds
// nonnegative terms to omega), and, with beta < 1, h_t stays below
// max(v, (omega + alpha max_y2) / (1 - beta)) but for rounding, a relative
// 2^-51 / (1 - beta) at most: twice that bound finite keeps it finite.
inline bool keeps_h_normal(double omega, double alpha, double beta, double v, double max_y2) {
  if (!(omega >= DBL_MIN && alpha >= 0.0 && beta >= 0.0 && beta <= 1.0 - 0x1p-40 && v >= DBL_MIN))
    return false;
  const double bound = std::max(v, (omega + alpha * max_y2) / (1.0 - beta));
  return 2.0 * bound <= DBL_MAX;
}

// Steps whose logarithms are taken as one: ln h_t summed over a group is
// the sum of the exponents of h_t (2^e m, m in [1, 2)) times ln 2 plus the
// logarithm of the product of the m, which lies in [1, 2^group_steps).  One
// logarithm a group instead of a step: on Zen 3 vector_log takes about 20
// cycles a vector, three times the rest of a step.  The product's roundings
// (group_steps - 1 of 2^-53 relative) and the logarithm's (an ulp of a
// value below group_steps ln 2) add a few 1e-16 a group.
inline constexpr int group_steps = 16;

// vectors vectors of points, lanes in order from omega[0], alpha[0], beta[0];
// their sums into sums: each lane's quotients y2[t] / h_t added in index
// order, each group's logarithm after the group's quotients.  Flattened:
// the logarithm's parts, called apart, would spill every vector at each call.
template <class L, class Log, int vectors>
__attribute__((flatten)) void score_vectors(const double* omega, const double* alpha,
                                            const double* beta, double v, const double* y2,
                                            std::int32_t n, double* sums) {
  using D = typename L::D;
  using I = typename L::I;
  const Log log;
  const I significand = lanes::held(L::broadcast_bits(lanes::significand_mask));
  const I one_bits = lanes::held(L::broadcast_bits(0x3FF0000000000000));  // the double 1
  const I exponent_bits = lanes::held(L::broadcast_bits(0x4330000000000000));  // the double 2^52
  const D exponent_bias = lanes::held(L::broadcast(4503599627370496.0 + 1023.0));  // 2^52 + 1023
  const D ln2_hi = L::broadcast(vector_log::log_ln2_hi), ln2_lo = L::broadcast(vector_log::log_ln2_lo);
  D w[vectors], a[vectors], b[vectors], h[vectors], s[vectors];
  for (int k = 0; k < vectors; ++k) {
    w[k] = L::load(omega + k * L::width);
    a[k] = L::load(alpha + k * L::width);
    b[k] = L::load(beta + k * L::width);
    h[k] = L::broadcast(v);
    s[k] = L::broadcast(0.0);
  }
  for (std::int32_t first = 1; first < n; first += group_steps) {
    const int steps = std::min<std::int32_t>(group_steps, n - first);
    D product[vectors], exponents[vectors];
    for (int k = 0; k < vectors; ++k) product[k] = L::broadcast(1.0), exponents[k] = L::broadcast(0.0);
    for (int i = 0; i < steps; ++i) {
      const D prev = L::broadcast(y2[first + i - 1]), cur = L::broadcast(y2[first + i]);
#pragma GCC unroll 8
      for (int k = 0; k < vectors; ++k) {
        h[k] = L::fma(prev, a[k], L::fma(h[k], b[k], w[k]));
        s[k] = L::add(s[k], L::div(cur, h[k]));
        const I bits = L::bits(h[k]);
        // The biased exponent as a double, exactly (2^52 + e, less 2^52 + 1023),
        // and the significand with the exponent of 1.
        exponents[k] = L::add(exponents[k],
                              L::sub(L::from_bits(L::bit_or(L::template shift_right<52>(bits),
                                                            exponent_bits)),
                                     exponent_bias));
        product[k] = L::mul(product[k], L::from_bits(L::bit_or(L::bit_and(bits, significand), one_bits)));
      }
    }
#pragma GCC unroll 8
    for (int k = 0; k < vectors; ++k)
      s[k] = L::add(s[k], L::fma(exponents[k], ln2_hi, L::fma(exponents[k], ln2_lo, log(product[k]))));
  }
  for (int k = 0; k < vectors; ++k) L::store(sums + k * L::width, s[k]);
}

template <class L, class Log, std::size_t... k>
void score_few_vectors(int vectors, const double* omega, const double* alpha,
                       const double* beta, double v, const double* y2, std::int32_t n,
                       double* sums, std::index_sequence<k...>) {
  using Scorer = void (*)(const double*, const double*, const double*, double, const double*,
                          std::int32_t, double*);
  static constexpr Scorer by_count[] = {score_vectors<L, Log, k + 1>...};
  by_count[vectors - 1](omega, alpha, beta, v, y2, n, sums);
}

// s at points i < count, (omega[i], alpha[i], beta[i]), over y2[0 .. n-1]
// from h_0 = v, into s[i].  y2 finite and >= 0; a point that may take h out
// of the positive normal doubles (keeps_h_normal) is scored by the plain
// loop instead.
template <class L, class Log = VectorLog<L>>
void score_points(const double* omega, const double* alpha, const double* beta, int count,
                  double v, const double* y2, std::int32_t n, double* s) {
  constexpr int width = L::width, block = interleaved_vectors<L> * width;
  double max_y2 = 0.0;
  for (std::int32_t t = 0; t + 1 < n; ++t) max_y2 = std::max(max_y2, y2[t]);
  for (int first = 0; first < count; first += block) {
    // The block's points, the last vector's unused lanes repeating its last
    // point; those the lanes cannot take replaced by an ordinary one.
    const int points = std::min(block, count - first);
    const int vectors = (points + width - 1) / width;
    alignas(64) double w[block], a[block], b[block], sums[block];
    bool plain[block];
    for (int i = 0; i < vectors * width; ++i) {
      const int p = first + std::min(i, points - 1);
      plain[i] = !keeps_h_normal(omega[p], alpha[p], beta[p], v, max_y2);
      w[i] = plain[i] ? v : omega[p];
      a[i] = plain[i] ? 0.0 : alpha[p];
      b[i] = plain[i] ? 0.0 : beta[p];
    }
    score_few_vectors<L, Log>(vectors, w, a, b, v, y2, n, sums,
                              std::make_index_sequence<interleaved_vectors<L>>{});
    for (int i = 0; i < points; ++i)
      s[first + i] = plain[i] ? likelihood_plain(omega[first + i], alpha[first + i],
                                                 beta[first + i], v, y2, n)
                              : sums[i];
  }
}

}  // namespace grid_scores
