#pragma once
// The conditional variances of a stretch of the recursion, computed by
// several independent dependency chains at once.
//
// Each step is two dependent fused multiply-adds,
//   h_t = fma(y2[t-1], sw, fma(h_(t-1), vw, c)),
// so one chain runs at the latency of two FMAs a step.  But the recursion
// contracts: a difference d in h_(t-1) becomes about vw d in h_t.  So the
// stretch is cut into chunks, and chain j starts `warm_up` steps before its
// chunk from a guess; the chains are independent and run interleaved, at
// the processor's FMA throughput instead of its latency.
//
// Why the result is exact.  Chain 0 starts from the exact h.  Every chain
// applies the same operations to the same data as the one exact chain would:
// h_t is a function of h_(t-1) and y2[t-1] alone.  So if chain j holds, at the
// last step before its chunk, the same bits as the exact h of that step, it
// holds the exact bits at every later step.  That is checked for j = 1, 2, ...
// in turn, against chain j-1's value at that step, which the check before
// proved exact (or which was recomputed).  A chunk whose check fails is
// recomputed from the exact h, one step after the other.  Nothing about the
// guess or the length of the warm-up enters the argument; they only make a
// failed check rare (the difference shrinks by vw a step: after n steps with
// vw^n < 2^-60 it is far below half an ulp).

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "hardware_fma.h"

namespace variance_chains {

inline constexpr int chain_count = 8;

struct Recursion {
  double constant_term, shock_weight, variance_weight;

  double step(double h, double prev) const {
    return std::fma(prev, shock_weight, std::fma(h, variance_weight, constant_term));
  }
};

struct ChunkCounts {
  std::uint64_t checked = 0;
  std::uint64_t recomputed = 0;
};

// The warm-up a chain needs before its chunk: the smallest power of two n
// with vw^n < 2^-60, or 0 (do not speculate) when that exceeds max_warm_up.
inline int warm_up_steps(double variance_weight, int max_warm_up) {
  double power = variance_weight;  // vw^n
  int n = 1;
  while (!(power < 0x1p-60)) {
    if (n >= max_warm_up) return 0;
    power = power * power;
    n *= 2;
  }
  return n;
}

// h[i] = h at step first + i for i < n, from h_before, the exact h at step
// first - 1, one step after the other; returns the last.
inline double exact_chain(const Recursion& r, const double* squared_values, std::int64_t first,
                          std::int64_t n, double h_before, double* h) {
  const double* prev = squared_values + first - 1;
  for (std::int64_t i = 0; i < n; ++i) {
    h_before = r.step(h_before, prev[i]);
    h[i] = h_before;
  }
  return h_before;
}

// The same values by chain_count speculative chains where the stretch is long
// enough for `warm_up` (chunks of at least twice the warm-up); returns the
// exact h at the last step.  spoil_guesses (for the tests) starts every
// speculative chain from a NaN, so that every check fails.
template <bool spoil_guesses = false>
double speculative_chains(const Recursion& r, const double* squared_values, std::int64_t first,
                          std::int64_t n, double h_before, int warm_up, double* h,
                          ChunkCounts& counts) {
  const std::int64_t chunk = warm_up > 0 ? (n - warm_up) / chain_count : 0;
  if (chunk < 2 * std::int64_t{warm_up} || warm_up == 0)
    return exact_chain(r, squared_values, first, n, h_before, h);

  // Chain j computes steps first + j chunk + i for i < warm_up + chunk and
  // stores each h at index j chunk + i.  Its first warm_up stores land in
  // chain j-1's chunk, which stores the same indices later (at i >= chunk),
  // so the exact values are the ones that stay.
  double chain_h[chain_count];
  chain_h[0] = h_before;
  for (int j = 1; j < chain_count; ++j)
    chain_h[j] = spoil_guesses ? std::numeric_limits<double>::quiet_NaN() : h_before;
  const double* prev = squared_values + first - 1;
  const Recursion local = r;  // in registers: the stores to h cannot alias it
  const auto advance = [&](std::int64_t i) __attribute__((always_inline)) {
#pragma GCC unroll 16
    for (int j = 0; j < chain_count; ++j) {
      chain_h[j] = local.step(chain_h[j], prev[j * chunk + i]);
      h[j * chunk + i] = chain_h[j];
    }
  };
  for (std::int64_t i = 0; i < warm_up; ++i) advance(i);
  double before_chunk[chain_count];
  for (int j = 0; j < chain_count; ++j) before_chunk[j] = chain_h[j];
  for (std::int64_t i = warm_up; i < warm_up + chunk; ++i) advance(i);

  for (int j = 1; j < chain_count; ++j) {
    const std::int64_t before = j * chunk + warm_up - 1;  // the step before chunk j
    ++counts.checked;
    if (std::bit_cast<std::uint64_t>(before_chunk[j]) != std::bit_cast<std::uint64_t>(h[before])) {
      ++counts.recomputed;
      exact_chain(r, squared_values, first + before + 1, chunk, h[before], h + before + 1);
    }
  }
  // The fewer than chain_count steps that the chunks leave.
  const std::int64_t done = chain_count * chunk + warm_up;
  return exact_chain(r, squared_values, first + done, n - done, h[done - 1], h + done);
}

}  // namespace variance_chains
