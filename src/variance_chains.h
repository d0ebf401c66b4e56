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
#include "simd_lanes.h"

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
// exceed max_warm_up.  A guess's difference from the exact h shrinks by vw a
// step: one that starts no larger than h is below 2^-60 h after n steps, a
// small fraction of half an ulp, though a last ulp of difference can last a
// few steps more.  Measured on simulated series (60 of 10000 steps, 15
// chunks each): with 2^-60 a check failed in 0 to 0.33 % of the chunks at
// weights 0.7 to 0.98; with 2^-56 in up to 2.6 %, which cost more than the
// shorter warm-ups saved; with 2^-64 in none, at no measurable gain.
//
// n comes from a logarithm, not from multiplying vw by itself n times: that
// chain of multiplications took longer than the chains it sized at high
// weights (4138 dependent multiplications at 0.99).  n is the smallest whole
// number above 60 / -log2(vw) (61 at vw = 0.5, where vw^60 is 2^-60 itself;
// 1 at vw = 0, where log2 is -infinity).  Off by one step where log2's
// rounding crosses a whole number, n changes only how often a check fails,
// never a result.
inline int warm_up_steps(double variance_weight, int max_warm_up) {
  if (!(variance_weight < 1.0)) return 0;
  const double n = std::floor(-60.0 / std::log2(variance_weight)) + 1.0;
  return n + 4 <= max_warm_up ? static_cast<int>(n) + 4 : 0;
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

// The warm-up rounded up to whole groups of L::width rows.
template <class L>
int rounded_warm_up(int warm_up) {
  return (warm_up + L::width - 1) / L::width * L::width;
}

// The chunk length for a stretch of n steps: the longest, or up to three
// steps shorter where that spreads the chains' rows over more cache lines
// within 4096 bytes.  The chains' strided loads and stores, a chunk apart,
// collide in the cache's sets and in the processor's 4K-aliasing check
// when a chunk is close to a multiple of 512 doubles (at 511 the likelihood
// took 1.6 times as long as at 543); each step shorter leaves L::chains more
// steps to the exact chain after the chunks.
template <class L>
std::int64_t chunk_length(std::int64_t n, int rounded_warm_up) {
  const std::int64_t longest = (n - rounded_warm_up) / L::chains;
  const auto lines_used = [](std::int64_t chunk) {
    std::uint64_t lines = 0;  // one bit for each 64-byte line of 4096 bytes
    for (std::int64_t j = 0; j < L::chains; ++j) lines |= std::uint64_t{1} << (j * chunk % 512 / 8);
    return std::popcount(lines);
  };
  std::int64_t best = longest;
  for (std::int64_t chunk = longest - 1; chunk >= longest - 3 && chunk >= 1; --chunk)
    if (lines_used(chunk) > lines_used(best)) best = chunk;
  return best;
}

// The chunk length with which a stretch of n steps speculates with
// `warm_up`, or 0 where it does not: chunks of at least a row group (see
// speculative_chains for why), and chains whose work, all their steps
// against the stretch's, is at most L::max_chain_work.
template <class L>
std::int64_t speculative_chunk(std::int64_t n, int warm_up) {
  if (warm_up <= 0) return 0;
  const int rounded = rounded_warm_up<L>(warm_up);
  const std::int64_t chunk = chunk_length<L>(n, rounded);
  const bool pays = chunk >= L::width &&
                    static_cast<double>(L::chains * (rounded + chunk)) <= L::max_chain_work * n;
  return pays ? chunk : 0;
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

// The same values by L::chains speculative chains where speculative_chunk()
// says they pay (the warm-up rounded up to a whole number of L::width rows), by
// one exact chain elsewhere; returns the exact h at the last step.
// spoil_guesses (for the tests) starts every speculative chain from a NaN,
// so that every check fails.
//
// Chain j computes steps first + j chunk + i for i < warm_up + chunk and
// stores each h at index j chunk + i, so its first warm_up stores (guesses)
// land in the chunks before it, several of them where the chunk is shorter
// than the warm-up.  Every chain that covers an index x stores it at row
// x - j chunk: two such chains' rows differ by a multiple of chunk >=
// L::width, so they fall in different groups of rows, and the chain with
// the smallest j stores x last.  That chain owns x: chain j - 1 does not
// reach x, so x - j chunk >= warm_up (or j = 0, the exact chain), and the
// value that stays is past its warm-up: exact once chain j's check has
// passed, or once its own steps [j chunk + warm_up, (j + 1) chunk + warm_up)
// are recomputed.  The chains run in the lanes
// of L::chains / L::width vectors: L::width rows at a time, each vector's
// squared values are read as L::width runs of L::width and turned, so that
// a vector holds one step of L::width chains, and its h are turned back.
template <class L, bool spoil_guesses = false>
double speculative_chains(const Recursion& r, const double* squared_values, std::int64_t first,
                          std::int64_t n, double h_before, int warm_up, double* h,
                          ChunkCounts& counts) {
  using D = typename L::D;
  constexpr int chain_count = L::chains, width = L::width, vectors = chain_count / width;
  const std::int64_t chunk = speculative_chunk<L>(n, warm_up);
  if (chunk == 0) return exact_chain(r, squared_values, first, n, h_before, h);
  warm_up = rounded_warm_up<L>(warm_up);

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
  // Where L steers registers (lanes::in_register), each vector's first row
  // of squared values and of h is a pointer moved on a row group at a time
  // and held in a register, so that the other rows are addressed from it by
  // the stride; left to itself the compiler keeps a pointer for every
  // chain's row, more than x86-64's registers hold, and spills them (0.99 of
  // the kernel's time on Zen 3).  Other lanes address every row from prev
  // and h by the step's index.
  constexpr bool moving = L::steer_registers;
  const double* in[vectors];
  double* out[vectors];
  if constexpr (moving)
    for (int v = 0; v < vectors; ++v) {
      in[v] = prev + v * width * chunk;
      out[v] = h + v * width * chunk;
    }
  const auto advance = [&](std::int64_t i) __attribute__((always_inline)) {
    for (int part = 0; part < width; part += L::turned_steps)
      for (int v = 0; v < vectors; ++v) {
        const std::int64_t at = v * width * chunk + i + part;
        D steps[L::turned_steps];
        L::load_transposed(moving ? in[v] + part : prev + at, chunk, steps);
        for (int k = 0; k < L::turned_steps; ++k) {
          chain_h[v] = L::fma(steps[k], sw, L::fma(chain_h[v], vw, c));
          steps[k] = chain_h[v];
        }
        L::store_transposed(moving ? out[v] + part : h + at, chunk, steps);
      }
    if constexpr (moving)
      for (int v = 0; v < vectors; ++v) {
        in[v] = lanes::in_register<L>(in[v] + width);
        out[v] = lanes::in_register<L>(out[v] + width);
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
  // The steps that the chunks leave.
  const std::int64_t done = chain_count * chunk + warm_up;
  return exact_chain(r, squared_values, first + done, n - done, h[done - 1], h + done);
}

}  // namespace variance_chains
