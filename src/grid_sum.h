#pragma once
// The in-order sum s = s + x[i], i = 0, 1, ..., with the bits of the plain
// loop but without one dependent addition a step: each block of 64 terms that
// stays inside one binade of the running sum is added as one exact increment.
//
// The grid.  Let |s| lie in [E, 2E), E a power of two; the doubles there are
// the multiples of u = E * 2^-52.  If the exact s + x lies in that binade, the
// rounded sum is the multiple of u nearest s + x, which is s plus the
// multiple of u nearest x, unless x lies halfway between two multiples of u:
// then ties-to-even picks by the parity of the result, which depends on s.
// So over a stretch of steps whose running sums all stay in the binade and
// whose terms hold no such tie, the in-order result is s plus the sum of the
// terms each rounded to the grid of u; those rounded terms are multiples of
// u, and while every partial sum of them stays below 2E in magnitude each
// partial sum is exact, so they may be added in any order: as a vector
// reduction, not a chain.  A block that cannot be shown to meet these
// conditions is added in order.  Either way the result is the plain loop's.
//
// The block's binade comes from a guess, an approximate prefix sum of the
// terms added in any order, so that the block's work does not wait on the
// running sum: only the block's one exact addition and the check of the
// guess against the running sum (grid_block_holds) stay in the chain.

#include <bit>
#include <cstdint>
#include <limits>

#include "simd_lanes.h"

namespace grid_sum {

inline constexpr int block_steps = 64;

struct Sum {
  double value;
  std::int64_t grid_steps;  // the steps added on the grid, not in order
};

// The in-order sum itself, for what the grid cannot take.
inline double add_in_order(double s, const double* x, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) s = s + x[i];
  return s;
}

// What a block adds on the grid of one binade, from the block's terms and
// the binade alone: s + increment is the in-order sum of the block from s
// for every running sum s with sign * s in [lowest, above).  No grid (the
// binade could not be taken, or the terms fail its conditions): lowest is
// infinity and the interval is empty.
struct GridBlock {
  double sign;
  double lowest;
  double above;
  double increment;
};

// Binades taken: 2E and 1.5E finite, u/2 a normal number (so that neither
// flush-to-zero nor denormals-are-zero touches the grid's own arithmetic).
inline constexpr int lowest_exponent = -960;
inline constexpr int highest_exponent = 1020;

// The binary exponent of x: floor(log2 |x|) for a normal number; below
// lowest_exponent for zero and subnormals, above highest_exponent for
// infinity and NaN.
inline int binary_exponent(double x) {
  return static_cast<int>((std::bit_cast<std::uint64_t>(x) >> 52) & 0x7FF) - 1023;
}

inline double power_of_two(int exponent) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(exponent + 1023) << 52);
}

// a[0] op a[1] op ... op a[n - 1], pairwise, so that it is log2(n)
// operations deep.
template <int n, class T, class Op>
T pairwise(const T* a, Op op) {
  if constexpr (n == 1)
    return a[0];
  else
    return op(pairwise<n / 2>(a, op), pairwise<n - n / 2>(a + n / 2, op));
}

// The sum of the block x[0 .. 64), in any order: the next block's guess is
// the guess plus this.
template <class L>
__attribute__((always_inline)) inline double block_total(const double* x) {
  typename L::D lanes[block_steps / L::width];
  for (int i = 0; i < block_steps; i += L::width) lanes[i / L::width] = L::load(x + i);
  return L::total(pairwise<block_steps / L::width>(
      lanes, [](typename L::D a, typename L::D b) { return L::add(a, b); }));
}

// The block x[0 .. 64) on the grid of the binade [E, 2E) of `guess`.
template <class L>
__attribute__((always_inline)) inline GridBlock grid_block(const double* x, double guess) {
  using D = typename L::D;
  const int exponent = binary_exponent(guess);
  const bool taken = exponent >= lowest_exponent && exponent <= highest_exponent;
  const double e = taken ? power_of_two(exponent) : 1.0;
  const double u = e * 0x1p-52;
  const D middle = L::broadcast(1.5 * e);
  const typename L::I magnitude_bits = L::broadcast_bits(~(std::uint64_t{1} << 63));
  const auto magnitude_of = [&](D v) {
    return L::from_bits(L::bit_and(L::bits(v), magnitude_bits));
  };
  // One accumulator of each with vector lanes (more take registers the AVX2
  // lanes lack: with two they took 0.99 of the in-order sum's time, with
  // one 0.73; the 512-bit lanes 0.45 either way), four with scalar lanes,
  // so that their sums are not 64 additions deep.
  constexpr int ways = L::width == 1 ? 4 : 1;
  D increments[ways], magnitudes[ways], largest[ways];
  for (int w = 0; w < ways; ++w)
    increments[w] = magnitudes[w] = largest[w] = L::broadcast(0.0);
  const D offset_scale = L::broadcast(0x1p52);
  for (int i = 0; i < block_steps; i += L::width) {
    const int w = (i / L::width) % ways;
    const D v = L::load(x + i);
    // The grid value r, the multiple of u nearest v: for |v| <= E/2,
    // middle + v lies in [E, 2E], where the doubles are the multiples of u,
    // so it rounds to middle plus that multiple, and taking middle away is
    // exact.  Beyond, r need not be on the grid: for v in [-1.5E, -E/2),
    // middle + v is exact and r is v itself.  The offset v - r is exact
    // too (Sterbenz, or r = 0), and |v - r| = u/2 is a tie, whose rounding
    // in order depends on the parity of the running sum.  Both bounds in
    // one maximum: |v| < E/2 and 2^52 |v - r| < E/2, that is |v - r| < u/2
    // (the scaling is exact).
    const D r = L::sub(L::add(v, middle), middle);
    const D scaled_offset = L::mul(magnitude_of(L::sub(v, r)), offset_scale);
    largest[w] = L::max(largest[w], L::max(magnitude_of(v), scaled_offset));
    increments[w] = L::add(increments[w], r);
    magnitudes[w] = L::add(magnitudes[w], magnitude_of(r));
  }
  const auto add = [](D a, D b) { return L::add(a, b); };
  const auto max = [](D a, D b) { return L::max(a, b); };
  const D increment_lanes = pairwise<ways>(increments, add);
  const D magnitude_lanes = pairwise<ways>(magnitudes, add);
  // The maxima may pass over NaN, but a NaN or infinite term makes its r
  // and the magnitudes' sum A below NaN or infinite.
  const bool failed = L::outside(pairwise<ways>(largest, max), 0.0, 0.5 * e * (1.0 - 0x1p-53));
  // The magnitudes' sum A: every partial sum of nonnegative multiples of u
  // is exact while the whole is at most 2E, and rounding is monotonic, so a
  // sum computed below 2E is exact.  Every partial sum of the increments
  // then lies in [N, P] (the sums of the negative and of the positive r),
  // within 2E of zero, so the increment R is exact in any order too.  (A
  // block with A of E or more leaves the interval below empty anyway; the
  // bound keeps its arithmetic exact.)
  const double magnitude = L::total(magnitude_lanes);
  const bool on_grid = taken && !failed && magnitude < 2.0 * e;
  const double sign = guess < 0.0 ? -1.0 : 1.0;
  const double increment = L::total(increment_lanes);
  // In the guess's direction (by symmetry of rounding, sign * s from
  // sign * x): P = (A + sign R) / 2 and N = (sign R - A) / 2, exact (2P and
  // 2N are multiples of 2u below 4E).  Every running sum sign * s + (a
  // partial sum) lies in [sign * s + N, sign * s + P], which must lie in
  // [E + u, 2E): then the exact sum at every step lies within u/2 of a
  // running sum on the grid, inside the binade.  The margin of u at the
  // bottom keeps it there: from s = E a term in (-u/2, -u/4) rounds in order
  // to E - u/2, in the finer grid below, while its grid value is 0.
  const double signed_increment = sign * increment;
  const double most = 0.5 * (magnitude + signed_increment);
  const double least = 0.5 * (signed_increment - magnitude);
  // lowest is exact when below 2E (a multiple of u in the binade) and
  // rounds to 2E or more otherwise, leaving the interval empty; above is a
  // multiple of u in (0, 2E], exact.  Selected, not branched on: the one
  // branch is the caller's.
  const double lowest = on_grid ? (e + u) - least : std::numeric_limits<double>::infinity();
  return {sign, lowest, 2.0 * e - most, increment};
}

// Whether the block holds from the running sum s.  Where the check lies: s
// itself must be in the interval, which puts it in the guessed binade (at
// least E + u, below 2E), a multiple of u, and keeps every later running sum
// there too; the guess alone proves nothing about s.
inline bool grid_block_holds(const GridBlock& block, double s) {
  const double toward = block.sign * s;
  return toward >= block.lowest && toward < block.above;  // false for NaN
}

// The in-order sum of x[0 .. n) from `start`, bit for bit.  Each block's
// guess is the one before plus the sum of the block before's terms, which
// waits on loads alone, so the block's grid values never wait on another
// block's: only the block's check and its one addition stay in the chain.
// (Taking the guess's increment from the block's grid values instead would
// put all of a block's work into the chain of guesses.)
template <class L>
Sum grid_sum(double start, const double* x, std::int64_t n) {
  double s = start;
  double guess = start;
  std::int64_t grid_steps = 0;
  std::int64_t i = 0;
  for (; n - i >= block_steps; i += block_steps) {
    // The next guess first, in program order too: the processor then starts
    // on it before this block's grid values (measured: 0.45 of the in-order
    // sum's time on Zen 5 with 512-bit lanes, against 0.68 the other way).
    const double block_guess = guess;
    guess = guess + block_total<L>(x + i);
    const GridBlock block = grid_block<L>(x + i, block_guess);
    if (grid_block_holds(block, s)) {
      s = s + block.increment;
      grid_steps += block_steps;
    } else {
      s = add_in_order(s, x + i, block_steps);
    }
  }
  return {add_in_order(s, x + i, n - i), grid_steps};
}

}  // namespace grid_sum
