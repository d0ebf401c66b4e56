#pragma once
// The natural logarithm, lane by lane, with the C library's bits: computed by
// Tang's table-driven method to within log_error_bound_ulps of the true value,
// rounded, and flagged where that rounding could differ from the C library's
// log, so the caller takes the C library's result for those lanes.
//
// The window W.  The C library's log returns RN(v) wherever the true value v
// lies more than a margin M from the midpoint between two doubles, in ulps of
// double (the spacing below |v|):
// - glibc documents (since 2.28) that its log is within 0.519 ulp of v with
//   FMA and 0.520 without; assuming the larger, if v lies more than M = 0.020
//   ulp from a midpoint, the double nearest v is at most 0.48 ulp away and the
//   other neighbour at least 0.52 ulp away, so glibc must return RN(v).
//   (Measured over 4e8 inputs, every result of glibc that differs from RN(v)
//   has v within 0.0182 ulp of a midpoint.)
// - The x87 log (glibc on 32-bit x86, MinGW-w64; vector_kernel_gate.h)
//   computes ln2 * log2 x with fyl2x or fyl2xp1 to 64 bits, and the caller
//   rounds that to double.  Intel's manual bounds both instructions by 1.35
//   ulp of the 64-bit format in round to nearest, AMD's by 1; we assume 4,
//   about three times the larger (bench/x87_log_error.cpp measures it: 0.92
//   at most on Zen 5).  fldln2's ln 2, rounded to 64 bits, is 0.305 ulp of a
//   64-bit result off relative to it.  An ulp of 64 bits is 2^-11 of one of
//   double, so the 64-bit result is within M = 4.305 * 2^-11 = 0.0021 ulp of
//   double from v, and on the same side of every midpoint farther than that:
//   it rounds to RN(v).  Precision control does not apply to these
//   instructions; rounding control does, so the kernel runs only where the
//   x87 unit rounds to nearest (rounding_mode.h).
// Our value a = hi + lo is within ε = log_error_bound_ulps of v (bounded term
// by term by tools/make_log_table.py, 0.0046 ulp).  So when a is more than
// W >= M + ε from every midpoint, v is more than M from it and on the same
// side: RN(a) = RN(v) = the C library's log.  The generator sets W to M + ε
// rounded up to a multiple of 2^-16 (log_window_ulps: 1610/65536 for glibc,
// 437/65536 for the x87 log); the static_asserts below hold it to that.
//
// Two windows.  Our error is nearly all absolute (the rounding of r^2 Q(r),
// a few times 2^-53 r^2, weighs most), so relative to |log x| it is largest
// next to x = 1: where |log x| >= log_far_from = 2^-4 the generator bounds it
// by ε_far = log_far_error_bound_ulps, 0.00021 ulp, and the far window
// log_far_window_ulps >= M + ε_far holds there (1325/65536 for glibc,
// 152/65536 for the x87 log).  A lane takes it where its rounded log y has
// |y| >= 2^-4, which implies |log x| >= 2^-4 (1 - 2^-51), the floor the
// generator bounds ε_far with.  ε is most of the x87 log's wide window (each
// thousandth of an ulp less takes 15 % of its fallbacks), so there the two
// windows take the shipped data's fallbacks from 134 to 57 of 9999 steps,
// and glibc's from 477 to 407 (316 of the steps have |log h| < 2^-4).
//
// The test for it (Ziv's rounding test): y = RN(hi + lo), e = hi + lo - y
// exactly (Fast2Sum), and y is trusted when RN(y + e * Z) == y with
// Z = 1 / (1 - 2W): that holds only if |e| <= ulp/(2Z), that is when a is at
// least (1 - 1/Z)/2 = W ulp from the midpoint.  The test and ε are taken in
// the spacing of doubles below |y| (ε is bounded relative to 2^-53 |y|).
//
// Powers of two.  Where |y| = 2^e the spacing u above 2^e is twice the one
// below, and glibc's ulps are counted in u there.  For v just above 2^e (by
// δ under M u) the double below 2^e is only u/2 + δ < 0.52 u away, inside
// glibc's bound, so glibc may return it although RN(v) = 2^e.  A result whose
// significand is exactly a power of two is therefore always uncertain
// (it costs nothing measurable: such results are rare).
//
// The input must be a positive normal finite double; the caller screens the
// others (or knows they cannot occur).

#include <bit>
#include <cstdint>

#include "simd_lanes.h"
#include "vector_kernel_gate.h"
#if GARCH_X87_LOG
#include "x87_log.h"
#endif

namespace vector_log {

struct LogTableEntry {
  double inverse;  // a short reciprocal of the interval's m
  double log_hi;   // -log(inverse), a multiple of 2^-42
  double log_lo;   // the rest, rounded
  double unused;   // pads an entry to 32 bytes
};

// What the window rests on: the C library's margin M (see above), each table
// generated for its own.
#if GARCH_X87_LOG
#include "log_table_x87.inc"
inline constexpr double c_library_margin_ulps =
    (x87_log::assumed_bound_ulp64 + x87_log::ln2_rounding_ulp64) * 0x1p-11;
#else
#include "log_table_glibc.inc"
inline constexpr double c_library_margin_ulps = 0.020;  // 0.520 - 1/2
#endif
static_assert(log_assumed_c_library_margin_ulps >= c_library_margin_ulps,
              "the table was generated for another C library bound");
static_assert(log_window_ulps >= c_library_margin_ulps + log_error_bound_ulps,
              "the fallback window is narrower than the C library's margin plus our error");
static_assert(log_ziv_factor >= 1.0 / (1.0 - 2.0 * log_window_ulps),
              "the rounding test's factor does not reach the window");
static_assert(log_far_window_ulps >= c_library_margin_ulps + log_far_error_bound_ulps &&
                  log_far_ziv_factor >= 1.0 / (1.0 - 2.0 * log_far_window_ulps),
              "the far window or its factor falls short");
static_assert(log_far_error_bound_ulps <= log_error_bound_ulps && log_far_from > 0 &&
                  std::bit_cast<std::uint64_t>(log_far_from) << 12 == 0,
              "the far bound must be the smaller, its threshold a power of two");

// t = bits - offset + 2^62 stays positive for every positive normal x, so
// a logical shift gives k + 1024 with x = 2^k m, m in [c0, 2 c0), and the
// bits below give the table row of m.
inline constexpr std::uint64_t log_reduction_bias = (std::uint64_t{1} << 62) - log_offset_bits;

// The logarithm's constants in lanes.  A caller with loops builds them once,
// held(), outside its loops: the compiler would otherwise rebuild a 64-bit
// constant inside each iteration (a movabs, a vmovq and a vpbroadcastq, the
// last on Zen 3's single shuffle pipe) rather than keep it in a register or
// on the stack.  Held, each is a register or a memory operand.
template <class L>
struct LogConstants {
  using D = typename L::D;
  using I = typename L::I;
  I reduction_bias = L::broadcast_bits(log_reduction_bias);
  I row_bits = L::broadcast_bits(0xFF << 2);
  I exponent_bits = L::broadcast_bits(0x4330000000000000);  // the double 2^52
  I significand = L::broadcast_bits(lanes::significand_mask);
  I offset_bits = L::broadcast_bits(log_offset_bits);
  D exponent_bias = L::broadcast(4503599627370496.0 + 1024.0);  // 2^52 + 1024
  D minus_one = L::broadcast(-1.0);
  D ln2_hi = L::broadcast(log_ln2_hi);
  D ln2_lo = L::broadcast(log_ln2_lo);
  D poly[6] = {L::broadcast(log_poly[0]), L::broadcast(log_poly[1]), L::broadcast(log_poly[2]),
               L::broadcast(log_poly[3]), L::broadcast(log_poly[4]), L::broadcast(log_poly[5])};
  D ziv_factor = L::broadcast(log_ziv_factor);
  D far_ziv_factor = L::broadcast(log_far_ziv_factor);
  D minus_far_square = L::broadcast(-log_far_from * log_far_from);  // exact

  static LogConstants held() {
    LogConstants k;
    for (I* v : {&k.reduction_bias, &k.row_bits, &k.exponent_bits, &k.significand, &k.offset_bits})
      *v = lanes::held(*v);
    for (D* v : {&k.exponent_bias, &k.minus_one, &k.ln2_hi, &k.ln2_lo, &k.ziv_factor,
                 &k.far_ziv_factor, &k.minus_far_square})
      *v = lanes::held(*v);
    for (D& p : k.poly) p = lanes::held(p);
    return k;
  }
};

// Where each lane's table row starts, in doubles from &log_table[0].
template <class L>
inline typename L::I log_row_offsets(typename L::D x, const LogConstants<L>& k = {}) {
  const typename L::I t = L::add(L::bits(x), k.reduction_bias);
  return L::bit_and(L::template shift_right<42>(t), k.row_bits);
}

// The logarithm in two halves, which a caller with many lanes to do can run
// as two loops: each half is a shorter chain of dependent operations, and the
// processor overlaps more of them at once than of the whole chain.
//
// The first half: the exact reduction.  log x = s + s_err + small + log1p(r)
// - r, with r exact and s + s_err = big + r exactly.  row_offsets holds
// log_row_offsets of the lanes: the caller finds them ahead of time, so that
// the table reads do not wait on the lanes' own arithmetic (each lane's row
// is read whole, which costs less than gathering three columns).
template <class L>
struct Reduced {
  typename L::D r, s, rest;  // rest = s_err + small
};

template <class L>
inline Reduced<L> log_reduce(typename L::D x, const std::uint64_t* row_offsets,
                             const LogConstants<L>& c = {}) {
  using D = typename L::D;
  using I = typename L::I;

  D inverse, log_hi, log_lo;
  L::load_columns(&log_table[0].inverse, row_offsets, inverse, log_hi, log_lo);

  const I t = L::add(L::bits(x), c.reduction_bias);
  const D k = L::sub(L::from_bits(L::bit_or(L::template shift_right<52>(t), c.exponent_bits)),
                     c.exponent_bias);
  const D m = L::from_bits(L::add(L::bit_and(t, c.significand), c.offset_bits));

  // log x = k ln2 + (-log inverse) + log1p(r), r exact.
  const D r = L::fma(m, inverse, c.minus_one);
  const D big = L::fma(k, c.ln2_hi, log_hi);  // exact
  const D small = L::fma(k, c.ln2_lo, log_lo);
  // big + r = s + s_err exactly (|big| >= |r| or big == 0).
  const D s = L::add(big, r);
  const D s_err = L::add(L::sub(big, s), r);
  return {r, s, L::add(s_err, small)};
}

// The second half: log1p(r) - r = r^2 Q(r), so log x = s + lo with lo the
// small terms and r^2 Q(r), in the order the generator bounds.
template <class L>
struct Unrounded {
  typename L::D hi, lo;
};

template <class L>
inline Unrounded<L> log_unrounded(const Reduced<L>& reduced, const LogConstants<L>& c = {}) {
  using D = typename L::D;
  const D r = reduced.r;
  D q = c.poly[5];
  for (int j = 4; j >= 0; --j) q = L::fma(q, r, c.poly[j]);
  return {reduced.s, L::fma(L::mul(r, r), q, reduced.rest)};
}

// The sum rounded, and one bit a lane set where that rounding is not
// certain to match the C library's log.
template <class L>
inline typename L::D log_round(const Unrounded<L>& sum, unsigned& uncertain,
                              const LogConstants<L>& c = {}) {
  using D = typename L::D;
  const D y = L::add(sum.hi, sum.lo);
  const D residual = L::sub(sum.lo, L::sub(y, sum.hi));  // hi + lo - y, exact
  // The far window's factor where |y| >= log_far_from: y * y - log_far_from^2,
  // rounded once, keeps the sign of its exact value (it is never zero but
  // at |y| = log_far_from, where it is +0).
  const D factor = L::select_by_sign(L::fma(y, y, c.minus_far_square), c.far_ziv_factor,
                                     c.ziv_factor);
  uncertain = L::not_equal_or_power_of_two(L::fma(residual, factor, y), y, c.significand);
  return y;
}

// The logarithm of each lane of x, rounded to double, and one bit a lane set
// where the rounding is not certain to match the C library's log; a loop
// passes constants it holds (LogConstants::held).
template <class L>
inline typename L::D log_rounded(typename L::D x, unsigned& uncertain,
                                 const LogConstants<L>& c = {}) {
  alignas(64) std::uint64_t row_offsets[L::width];
  L::store_bits(row_offsets, log_row_offsets<L>(x, c));
  return log_round<L>(log_unrounded<L>(log_reduce<L>(x, row_offsets, c), c), uncertain, c);
}

}  // namespace vector_log
