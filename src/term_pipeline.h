#pragma once
// The sum s = s + (cur_t / h_t + log h_t), in index order, from conditional
// variances already computed: the logarithms and quotients lane by lane
// with the vector logarithm, the C library's log for the lanes whose rounding
// is uncertain, and the one in-order addition a step.
//
// Steps go in blocks of 64.  While the vector unit computes the terms of
// block b, the loop adds the terms of block b-1 to the sum: the additions are
// a chain of latency, the logarithms work of throughput, so each runs in
// the other's gaps.  A block's uncertain lanes are collected in a 64-bit mask
// and given the C library's log once its terms are computed, before they
// are added.  A block stays pending from one call of add_block to the next,
// so the sum runs on across the stretches the caller feeds.

#include <bit>
#include <cmath>
#include <cstdint>

#include "vector_log.h"

template <class L>
class TermPipeline {
 public:
  static constexpr int block_steps = 64;

  // Terms of steps with conditional variances h[0 .. n) and squared values
  // cur[0 .. n), after all the steps fed before.  background.advance<k>()
  // does k steps of independent work (the next stretch's exact variance
  // chain), L::width steps a vector of terms spread over the loops of each
  // block, so that the chain's latency is hidden behind all of them.
  template <class Background>
  __attribute__((always_inline)) void add_stretch(const double* h, const double* cur,
                                                  std::int64_t n, Background& background) {
    for (std::int64_t start = 0; start < n; start += block_steps) {
      const int len = n - start < block_steps ? static_cast<int>(n - start) : block_steps;
      if (len == block_steps && pending_ == block_steps)
        add_block<true>(h + start, cur + start, len, background);
      else
        add_block<false>(h + start, cur + start, len, background);
    }
  }

  // No work beside the terms.
  struct Idle {
    template <int steps>
    void advance() {}
  };

  // The sum of every term fed.
  double finish() {
    add_pending();
    return sum_;
  }

  // Whether any squared value fed had its sign bit set.
  bool any_sign_bit() const { return L::sign_bit_set(signs_) || (scalar_signs_ >> 63); }
  std::uint64_t fallbacks() const { return fallbacks_; }

 private:
  using D = typename L::D;
  // Background steps a vector in the loops of a block: a quarter in the row
  // offsets', half in the reductions', the rest in the last loop.
  static constexpr int steps_in_rows = L::width >= 4 ? L::width / 4 : L::width;
  static constexpr int steps_in_reduction = L::width >= 4 ? L::width / 2 : 0;

  // full: this block and the pending one have 64 steps, and the pending
  // block's additions are spread over this block's vector groups.
  template <bool full, class Background>
  __attribute__((always_inline)) void add_block(const double* h, const double* cur, int len,
                                                Background& background) {
    double* const terms = terms_[current_];
    const double* const pending = terms_[current_ ^ 1];
    // The sum and the signs in locals, so that they stay in registers: the
    // stores to the term buffers could otherwise alias the members.
    double sum = sum_;
    typename L::I signs = signs_;
    std::uint64_t uncertain = 0;
    const int vector_lanes = len - len % L::width;
    // The block's logarithms in three loops (table rows, reductions, the rest),
    // each a short chain of dependent operations a vector.
    alignas(64) std::uint64_t row_offsets[block_steps];
    for (int i = 0; i < vector_lanes; i += L::width) {
      L::store_bits(row_offsets + i, vector_log::log_row_offsets<L>(L::load(h + i)));
      background.template advance<steps_in_rows>();
    }
    vector_log::Reduced<L> reduced[block_steps / L::width];
    for (int i = 0; i < vector_lanes; i += L::width) {
      reduced[i / L::width] = vector_log::log_reduce<L>(L::load(h + i), row_offsets + i);
      background.template advance<steps_in_reduction>();
    }
    for (int i = 0; i < vector_lanes; i += L::width) {
      unsigned lanes;
      const D log_h = vector_log::log_round<L>(reduced[i / L::width], lanes);
      const D c = L::load(cur + i);
      L::store(terms + i, L::add(L::div(c, L::load(h + i)), log_h));
      uncertain |= std::uint64_t{lanes} << i;
      signs = L::bit_or(signs, L::bits(c));
      if constexpr (full)
        for (int q = 0; q < L::width; ++q) sum = sum + pending[i + q];
      background.template advance<L::width - steps_in_rows - steps_in_reduction>();
    }
    sum_ = sum;
    signs_ = signs;
    for (int i = vector_lanes; i < len; ++i) {
      unsigned lane;
      const double log_h = vector_log::log_rounded<lanes::ScalarLanes>(h[i], lane);
      terms[i] = cur[i] / h[i] + log_h;
      uncertain |= std::uint64_t{lane} << i;
      scalar_signs_ |= std::bit_cast<std::uint64_t>(cur[i]);
    }
    if constexpr (!full) add_pending();
    fallbacks_ += static_cast<std::uint64_t>(std::popcount(uncertain));
    for (; uncertain; uncertain &= uncertain - 1) {
      const int i = std::countr_zero(uncertain);
      terms[i] = cur[i] / h[i] + std::log(h[i]);
    }
    pending_ = len;
    current_ ^= 1;
  }

  // Adds the pending block's terms.
  void add_pending() {
    const double* const pending = terms_[current_ ^ 1];
    double sum = sum_;
    for (int i = 0; i < pending_; ++i) sum = sum + pending[i];
    sum_ = sum;
    pending_ = 0;
  }

  alignas(64) double terms_[2][block_steps];
  int current_ = 0;  // the buffer of the block being computed
  int pending_ = 0;  // steps in the other buffer, not yet added
  double sum_ = 0.0;
  typename L::I signs_ = L::broadcast_bits(0);
  std::uint64_t scalar_signs_ = 0;
  std::uint64_t fallbacks_ = 0;
};
