#pragma once
// The sum s = s + (cur_t / h_t + log h_t), in index order, from conditional
// variances already computed: the logarithms and quotients lane by lane
// with the vector logarithm, the C library's log for the lanes whose rounding
// is uncertain, and the one in-order addition a step.
//
// Steps go in blocks of 64, blocks in batches of 8.  A block's logarithms run
// as two or four loops, and in each vector iteration of each loop a few
// additions of the batch before are made, in index order: the additions are a chain of
// latency, the logarithms work of throughput, so each runs in the other's
// gaps.  A block's uncertain lanes are kept as one 64-bit mask and given the
// C library's log at the end of the batch (or of the caller's stretch, after
// which its h are gone), the quotient computed again there (the same
// division, so the same bits: a buffer of quotients would cost a store a
// vector and, on 32-bit x86, a pointer register); only then are the batch's
// terms final, so the sum runs a batch behind.  The order of the
// additions is the index order whatever the blocks' lengths: every term of a
// batch is added before any of the next, each batch's in order.

#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "vector_log.h"

template <class L>
class TermPipeline {
 public:
  static constexpr int block_steps = 64;
  static constexpr int batch_blocks = 8;
  static constexpr int batch_steps = block_steps * batch_blocks;

  // Terms of steps with conditional variances h[0 .. n) and squared values
  // cur[0 .. n), after all the steps fed before.  background.advance<k>()
  // does k steps of independent work (the next stretch's exact variance
  // chain), L::width steps a vector of terms spread over the loops of each
  // block, so that the chain's latency is hidden behind all of them.
  template <class Background>
  __attribute__((always_inline)) void add_stretch(const double* h, const double* cur,
                                                  std::int64_t n, Background& background) {
    const vector_log::LogConstants<L> constants = vector_log::LogConstants<L>::held();
    for (std::int64_t start = 0; start < n; start += block_steps) {
      const int len = n - start < block_steps ? static_cast<int>(n - start) : block_steps;
      if (len == block_steps && pending_end_ - pending_next_ >= block_steps)
        add_block<true>(h + start, cur + start, len, constants, background);
      else
        add_block<false>(h + start, cur + start, len, constants, background);
    }
    take_c_library_logs();
  }

  // No work beside the terms.
  struct Idle {
    template <int steps>
    void advance() {}
  };

  // The sum of every term fed.
  double finish() {
    end_batch();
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
  // The batch before's additions a vector iteration, likewise: with 512-bit
  // lanes 2, 3 and 3 (16 + 24 + 24 of a block's 64), with AVX2 lanes 1, 1
  // and 2; scalar lanes add in the last loop only.
  static constexpr int sums_in_rows = L::width / 4;
  static constexpr int sums_in_reduction = (L::width - sums_in_rows) / 2;
  static constexpr int sums_in_last = L::width - sums_in_rows - sums_in_reduction;
  // Whether the logarithm runs as three loops, the reductions, the
  // polynomials and the rest, instead of one: each loop is then a shorter
  // chain of dependent operations a vector, which the processor overlaps
  // more of, at the cost of storing and reloading what passes between them.
  // Measured on Zen 5: apart for the AVX2 lanes (the reductions alone, 3.2
  // against 3.3 of the sum floor), together for the 512-bit lanes (2.34
  // against 2.45); on Zen 3 the AVX2 lanes took 0.97 of the time with the
  // polynomials apart too, and 1.15 with one loop.
  static constexpr bool separate_reduction = L::width < 8;
  // Where a register holds the block's 64-bit mask (x86-64, ARM64), each
  // vector's uncertain lanes go into it in the loop, by one rotation a
  // vector (finish_terms).  On 32-bit x86 the mask would take two of its
  // few registers and each 64-bit rotation or shift several instructions:
  // there each vector's lanes are kept in a byte and gathered into the mask
  // after the loops.
  static constexpr bool mask_in_loop = sizeof(void*) >= sizeof(std::uint64_t);
  static constexpr int block_vectors = block_steps / L::width;

  // full: this block has 64 steps and the batch before at least 64 terms
  // not yet added, 64 of which are added in this block's loops.  The loops
  // run over the vectors' numbers: an index i / L::width of a signed i costs
  // a shift and a sign extension in every iteration.
  template <bool full, class Background>
  __attribute__((always_inline)) void add_block(const double* h, const double* cur,
                                                int any_len,
                                                const vector_log::LogConstants<L>& constants,
                                                Background& background) {
    const int len = full ? block_steps : any_len;
    double* const terms = terms_[current_] + filled_;
    // The sum and the signs in locals, so that they stay in registers: the
    // stores to the term buffers could otherwise alias the members.
    double sum = sum_;
    const double* pending = terms_[current_ ^ 1] + pending_next_;
    typename L::I signs = signs_;
    const auto add_pending_terms = [&]<int count>() __attribute__((always_inline)) {
      if constexpr (full)
        for (int q = 0; q < count; ++q) sum = sum + *pending++;
    };
    std::uint64_t uncertain = 0;
    std::uint8_t vector_uncertain[block_vectors] = {};
    const int vectors = full ? block_vectors : len / L::width;
    const int vector_lanes = vectors * L::width;
    // The block's logarithms: first every lane's table row, so that the row
    // reads do not wait on the lanes' arithmetic; then the reductions and
    // the rest, in one loop or three (see separate_reduction).
    alignas(64) std::uint64_t row_offsets[block_steps];
    for (int v = 0; v < vectors; ++v) {
      const int i = v * L::width;
      L::store_bits(row_offsets + i,
                    vector_log::log_row_offsets<L>(L::load(h + i), constants));
      add_pending_terms.template operator()<sums_in_rows>();
      background.template advance<steps_in_rows>();
    }
    const auto reduce = [&](int v) __attribute__((always_inline)) {
      const int i = v * L::width;
      const vector_log::Reduced<L> reduced =
          vector_log::log_reduce<L>(L::load(h + i), row_offsets + i, constants);
      add_pending_terms.template operator()<sums_in_reduction>();
      // The additions stay in this loop: the compiler would otherwise move
      // them into the polynomials' loop (0.99 of the time kept here).
      if constexpr (full && sums_in_reduction > 0) sum = lanes::in_register<L>(sum);
      background.template advance<steps_in_reduction>();
      return reduced;
    };
    const auto finish_terms = [&](int v, const vector_log::Unrounded<L>& unrounded)
                                  __attribute__((always_inline)) {
      const int i = v * L::width;
      unsigned lanes;
      const D log_h = vector_log::log_round<L>(unrounded, lanes, constants);
      const D c = L::load(cur + i);
      L::store(terms + i, L::add(L::div(c, L::load(h + i)), log_h));
      // The vector's lanes in the low bits, then the mask turned right by a
      // vector's width: vector v's lanes, turned once for each vector from v
      // on, reach bits v L::width and up after all 64 / L::width of them
      // (a rotation by a constant, with no count to keep).
      if constexpr (mask_in_loop)
        uncertain = std::rotr(uncertain | lanes, L::width);
      else
        vector_uncertain[v] = static_cast<std::uint8_t>(lanes);
      signs = L::bit_or(signs, L::bits(c));
      add_pending_terms.template operator()<sums_in_last>();
      background.template advance<L::width - steps_in_rows - steps_in_reduction>();
    };
    if constexpr (separate_reduction) {
      // Each part of the reduced values in a row of its own, indexed like h:
      // the loops then step one index instead of a pointer each, and on
      // 32-bit x86 the rows share one base register.  The polynomials' loop
      // adds none of the batch before: its chain of four additions would be
      // the loop's longest.
      D parts[3][block_vectors];
      D* const r = parts[0];
      D* const s = parts[1];
      D* const low = parts[2];
      for (int v = 0; v < vectors; ++v) {
        const vector_log::Reduced<L> reduced = reduce(v);
        r[v] = reduced.r;
        s[v] = reduced.s;
        low[v] = reduced.rest;
      }
      for (int v = 0; v < vectors; ++v)
        low[v] = vector_log::log_unrounded<L>({r[v], s[v], low[v]}, constants).lo;
      for (int v = 0; v < vectors; ++v) finish_terms(v, {s[v], low[v]});
    } else {
      for (int v = 0; v < vectors; ++v)
        finish_terms(v, vector_log::log_unrounded<L>(reduce(v), constants));
    }
    sum_ = sum;
    signs_ = signs;
    if constexpr (full) pending_next_ += block_steps;
    if constexpr (mask_in_loop) {
      // A short block's vectors were turned fewer times.
      if (!full) uncertain = std::rotl(uncertain, vector_lanes);
    } else {
      for (int v = 0; v < block_vectors; ++v)
        uncertain |= std::uint64_t{vector_uncertain[v]} << (v * L::width);
    }
    for (int i = vector_lanes; i < len; ++i) {
      unsigned lane;
      const double log_h = vector_log::log_rounded<lanes::ScalarLanes>(h[i], lane);
      terms[i] = cur[i] / h[i] + log_h;
      uncertain |= std::uint64_t{lane} << i;
      scalar_signs_ |= std::bit_cast<std::uint64_t>(cur[i]);
    }
    fallbacks_ += static_cast<std::uint64_t>(std::popcount(uncertain));
    blocks_[blocks_used_++] = {h, cur, uncertain};
    filled_ += len;
    // Beside a background chain, each block's C library calls go at once,
    // while the chain steps of its last loop are still in flight; at the end
    // of a batch or a stretch nothing would be left to overlap them.
    if constexpr (!std::is_same_v<Background, Idle>) take_c_library_logs();
    // A short block ends its batch, so that blocks start at multiples of 64
    // in the buffers.
    if (blocks_used_ == batch_blocks || len < block_steps) end_batch();
  }

  // The C library's log for the uncertain lanes of the blocks fed since the
  // last call, while their h are still there.  The mask is walked in words
  // whose count of trailing zeros is one instruction: 64 bits on x86-64 and
  // ARM64, 32 on 32-bit x86 (where a 64-bit count is a library call).  The
  // pointers are set before each word's calls, which keep them (and the
  // word) in registers the C library preserves.
  using MaskWord = std::conditional_t<(sizeof(void*) >= 8), std::uint64_t, std::uint32_t>;
  static constexpr int mask_word_bits = 8 * sizeof(MaskWord);

  void take_c_library_logs() {
    for (int b = blocks_walked_; b < blocks_used_; ++b) {
      const Block block = blocks_[b];
      double* const terms = terms_[current_] + b * block_steps;
      for (int word = 0; word < block_steps; word += mask_word_bits) {
        const double* const h = block.h + word;
        const double* const cur = block.cur + word;
        double* const word_terms =
            L::steer_registers ? lanes::in_register<L>(terms + word) : terms + word;
        for (auto uncertain = static_cast<MaskWord>(block.uncertain >> word); uncertain;
             uncertain &= uncertain - 1) {
          const auto i = static_cast<unsigned>(std::countr_zero(uncertain));
          // The call first: a quotient computed before it would be kept
          // across the call, stored and reloaded.
          const double log_h = c_library_log(h[i]);
          if constexpr (L::steer_registers) {
            // The lane's number counted again and its h read again, from
            // the mask and the pointer in registers the call keeps: on
            // x86-64 the loop is then 14 instructions a call, without the 3
            // stores and reloads of the h, the number and the terms'
            // address kept across the call.
            const auto lane =
                static_cast<unsigned>(std::countr_zero(lanes::in_register<L>(uncertain)));
            const double* const lane_h = lanes::in_register<L>(h);
            word_terms[lane] = cur[lane] / lane_h[lane] + log_h;
          } else {
            word_terms[i] = cur[i] / h[i] + log_h;
          }
        }
      }
    }
    blocks_walked_ = blocks_used_;
  }

  // The batch's terms become final and, once the batch before is added in
  // full, they are the pending ones.
  void end_batch() {
    take_c_library_logs();
    add_pending();
    current_ ^= 1;
    pending_next_ = 0;
    pending_end_ = filled_;
    filled_ = 0;
    blocks_used_ = 0;
    blocks_walked_ = 0;
  }

  // Adds the pending terms not yet added.
  void add_pending() {
    const double* const pending = terms_[current_ ^ 1];
    double sum = sum_;
    for (int i = pending_next_; i < pending_end_; ++i) sum = sum + pending[i];
    sum_ = sum;
    pending_next_ = pending_end_;
  }

  // The C library's log of h.  On 32-bit x86 the argument goes on the
  // stack: copied there from memory it is written as two 4-byte halves, and
  // the log's 8-byte load of it waits until both stores have retired instead
  // of taking it from them; held in a register first, it is one 8-byte store.
  static double c_library_log(double h) {
#if defined(__i386__)
    __asm__("" : "+x"(h));
#endif
    return std::log(h);
  }

  struct Block {
    const double* h;         // the caller's, valid until its stretch ends
    const double* cur;       // the caller's squared values
    std::uint64_t uncertain; // lanes that take the C library's log
  };

  alignas(64) double terms_[2][batch_steps];
  Block blocks_[batch_blocks];
  int current_ = 0;        // the buffer of the batch being computed
  int filled_ = 0;         // its steps so far
  int blocks_used_ = 0;    // its blocks so far
  int blocks_walked_ = 0;  // of those, the ones given the C library's log
  int pending_next_ = 0;   // the other buffer's first term not yet added
  int pending_end_ = 0;    // and the end of its terms
  double sum_ = 0.0;
  typename L::I signs_ = L::broadcast_bits(0);
  std::uint64_t scalar_signs_ = 0;
  std::uint64_t fallbacks_ = 0;
};
