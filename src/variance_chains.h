#pragma once
// The conditional variances of a stretch of the recursion, computed by
// several independent dependency chains at once (L::chains of them: enough
// vectors of lanes that each vector's chain of dependent FMAs is hidden by
// the others').
//
// Each step is two dependent fused multiply-adds,
//   h_t = fma(y2[t-1], sw, fma(h_(t-1), vw, c)),
// so one chain runs at the latency of two FMAs a step.  But the recursion
// contracts: a difference d in h_(t-1) becomes about vw d in h_t.  So the
// stretch is cut into chunks, and chain j starts `warm_up` steps before its
// chunk from a guess; the chains are independent and run interleaved, at
// the processor's throughput instead of its latency.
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

// The warm-up a chain needs before its chunk: four steps more than the
// smallest n with vw^n < 2^-60, or 0 (do not speculate) when that would
// exceed max_warm_up.
inline int warm_up_steps(double variance_weight, int max_warm_up) {
  double power = 1.0;  // vw^n
  int n = 0;
  while (!(power < 0x1p-60)) {
    if (n + 4 >= max_warm_up) return 0;
    power = power * variance_weight;
    ++n;
  }
  return n + 4;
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

// The warm-up rounded up to whole groups of L::width rows, and whether a
// stretch of n steps is long enough to speculate with it (chunks at least a
// row group longer than the warm-up).
template <class L>
int rounded_warm_up(int warm_up) {
  return (warm_up + L::width - 1) / L::width * L::width;
}
template <class L>
bool speculates(std::int64_t n, int warm_up) {
  const int rounded = rounded_warm_up<L>(warm_up);
  return warm_up > 0 && (n - rounded) / L::chains >= rounded + L::width;
}

// The exact chain of a stretch, a few steps at a time (advance), so that it
// can run beside other work; finish completes it and returns the last h.
class ExactChainAhead {
 public:
  // h[i] = h at the step after prev[i], for i < n, from h_before.
  ExactChainAhead(const Recursion& r, const double* prev, std::int64_t n, double h_before,
                  double* h)
      : r_(r), prev_(prev), n_(n), h_(h_before), out_(h) {}

  template <int steps>
  __attribute__((always_inline)) void advance() {
    if (i_ + steps > n_) return;
    for (int q = 0; q < steps; ++q, ++i_) {
      h_ = r_.step(h_, prev_[i_]);
      out_[i_] = h_;
    }
  }

  double finish() {
    h_ = exact_chain(r_, prev_, i_ + 1, n_ - i_, h_, out_ + i_);
    i_ = n_;
    return h_;
  }

 private:
  const Recursion r_;
  const double* const prev_;
  const std::int64_t n_;
  std::int64_t i_ = 0;
  double h_;
  double* const out_;
};

// The same values by L::chains speculative chains where the stretch is long
// enough for `warm_up` (rounded up to a whole number of L::width rows; chunks
// at least L::width steps longer); returns the exact h at the last step.
// spoil_guesses (for the tests) starts every speculative chain from a NaN,
// so that every check fails.
//
// Chain j computes steps first + j chunk + i for i < warm_up + chunk and
// stores each h at index j chunk + i.  Its first warm_up stores land in
// chain j-1's chunk, which stores the same indices later (at i >= chunk, in
// a later group of rows since chunk >= warm_up + L::width), so the exact
// values are the ones that stay.  The chains run in the lanes
// of L::chains / L::width vectors: L::width rows at a time, each vector's
// squared values are read as L::width runs of L::width and turned, so that
// a vector holds one step of L::width chains, and its h are turned back.
template <class L, bool spoil_guesses = false>
double speculative_chains(const Recursion& r, const double* squared_values, std::int64_t first,
                          std::int64_t n, double h_before, int warm_up, double* h,
                          ChunkCounts& counts) {
  using D = typename L::D;
  constexpr int chain_count = L::chains, width = L::width, vectors = chain_count / width;
  if (!speculates<L>(n, warm_up)) return exact_chain(r, squared_values, first, n, h_before, h);
  warm_up = rounded_warm_up<L>(warm_up);
  const std::int64_t chunk = (n - warm_up) / chain_count;

  alignas(64) double lanes_h[chain_count];
  lanes_h[0] = h_before;
  for (int j = 1; j < chain_count; ++j)
    lanes_h[j] = spoil_guesses ? std::numeric_limits<double>::quiet_NaN() : h_before;
  D chain_h[vectors];
  for (int v = 0; v < vectors; ++v) chain_h[v] = L::load(lanes_h + v * width);
  const D c = L::broadcast(r.constant_term), sw = L::broadcast(r.shock_weight),
          vw = L::broadcast(r.variance_weight);
  const double* const prev = squared_values + first - 1;
  const std::int64_t rows = warm_up + chunk;
  const auto advance = [&](std::int64_t i) __attribute__((always_inline)) {
    for (int v = 0; v < vectors; ++v) {
      const std::int64_t at = v * width * chunk + i;
      D steps[width];
      L::load_transposed(prev + at, chunk, steps);
      for (int k = 0; k < width; ++k) {
        chain_h[v] = L::fma(steps[k], sw, L::fma(chain_h[v], vw, c));
        steps[k] = chain_h[v];
      }
      L::store_transposed(h + at, chunk, steps);
    }
  };
  std::int64_t i = 0;
  for (; i < warm_up; i += width) advance(i);
  alignas(64) double before_chunk[chain_count];
  for (int v = 0; v < vectors; ++v) L::store(before_chunk + v * width, chain_h[v]);
  for (; i + width <= rows; i += width) advance(i);
  // The last rows, fewer than L::width, one at a time.
  for (; i < rows; ++i)
    for (int v = 0; v < vectors; ++v) {
      alignas(64) double lane[width];
      for (int q = 0; q < width; ++q) lane[q] = prev[(v * width + q) * chunk + i];
      chain_h[v] = L::fma(L::load(lane), sw, L::fma(chain_h[v], vw, c));
      L::store(lane, chain_h[v]);
      for (int q = 0; q < width; ++q) h[(v * width + q) * chunk + i] = lane[q];
    }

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
