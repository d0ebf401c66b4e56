#pragma once
// Lanes of doubles for the table-driven logarithm: the same operations on one
// double (portable), four (AVX2) or eight (AVX-512F).  Every operation is a
// single IEEE operation or an exact bit manipulation, so each width gives the
// same bits lane for lane.  The widest one the compiler targets is NativeLanes.

#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "hardware_fma.h"
#include "vector_intrinsics.h"

namespace lanes {

inline constexpr std::uint64_t significand_mask = (std::uint64_t{1} << 52) - 1;

// v, its value hidden from the compiler (it passes through memory), so that
// a constant built once stays a register or a memory operand where it is
// used instead of being built again there.
template <class T>
inline T held(T v) {
  __asm__("" : "+m"(v));
  return v;
}

// With lanes L whose steer_registers is set (the AVX2 lanes on x86-64), v
// passed through a register hidden from the compiler, at this point of the code
// (volatile: the compiler neither moves nor drops it): its value is taken as
// it stands there, which steers the compiler's choices in a hot loop (a load
// done again rather than a value kept on the stack across a call; addresses
// formed from a few pointers rather than one for each row; additions kept in
// the loop they were written in).  Elsewhere nothing: only those loops were
// measured faster so (the emulated 512-bit lanes took 1.02 of the time, and
// 32-bit x86 has no registers to spare).
template <class L, class T>
inline T in_register(T v) {
#if defined(__x86_64__)
  if constexpr (L::steer_registers) {
    if constexpr (std::is_floating_point_v<T>)
      __asm__ volatile("" : "+x"(v));
    else
      __asm__ volatile("" : "+r"(v));
  }
#endif
  return v;
}

// chains: how many speculative variance chains run side by side in vectors of
// these lanes (variance_chains.h).  A chain's step is two dependent FMAs (8
// cycles on Zen 3 and Zen 5), so eight chains are bound at a cycle a step;
// sixteen, in two 512-bit or four AVX2 vectors, measured fastest on Zen 5
// (24 and 32 were slower: more warm-up, more registers).  The scalar lanes
// keep eight.
//
// max_chain_work: the most work the speculative chains may do, all their
// steps (warm-ups included) against the stretch's, for speculation to pay
// against one exact chain hidden behind the terms.  Measured on Zen 5 over
// 10000 steps: with 512-bit lanes 4.1 (weight 0.98) took 0.84 of the chain
// floor and 7.2 (0.99) about the exact chain's 1.11; with AVX2 lanes 5.1
// (0.985) took 1.09 against 1.23.  The scalar lanes keep the most the
// earlier fixed chunks did, 1.5: their speed was not measured on ARM64
// hardware.
struct ScalarLanes {
  static constexpr char name[] = "scalar";
  static constexpr int width = 1;
  static constexpr int chains = 8;
  static constexpr double max_chain_work = 1.5;
  static constexpr bool steer_registers = false;  // in_register
  using D = double;
  using I = std::uint64_t;

  static D load(const double* p) { return *p; }
  static void store(double* p, D v) { *p = v; }
  static D broadcast(double x) { return x; }
  static I broadcast_bits(std::uint64_t x) { return x; }
  static I bits(D v) { return std::bit_cast<I>(v); }
  static D from_bits(I v) { return std::bit_cast<D>(v); }
  static I add(I a, I b) { return a + b; }
  template <int n> static I shift_right(I a) { return a >> n; }
  static I bit_and(I a, I b) { return a & b; }
  static I bit_or(I a, I b) { return a | b; }
  static D fma(D a, D b, D c) { return std::fma(a, b, c); }
  static D add(D a, D b) { return a + b; }
  static D sub(D a, D b) { return a - b; }
  static D mul(D a, D b) { return a * b; }
  // a if it is the greater, else b (b where either is NaN), as x86's max.
  static D max(D a, D b) { return a > b ? a : b; }
  // The sum of the lanes, in halves: the sum of the two halves lane by
  // lane, and so on down to one lane.
  static double total(D v) { return v; }
  static D div(D a, D b) { return a / b; }
  static void store_bits(std::uint64_t* p, I v) { *p = v; }
  // out[k], lane q = p[q * stride + k], and back: width runs of
  // turned_steps doubles, stride apart, turned into turned_steps vectors
  // (steps of width chains side by side).
  static constexpr int turned_steps = 1;
  static void load_transposed(const double* p, std::int64_t, D out[turned_steps]) {
    out[0] = p[0];
  }
  static void store_transposed(double* p, std::int64_t, const D in[turned_steps]) {
    p[0] = in[0];
  }
  // Columns 0, 1 and 2 of one 4-double table row per lane: lane j's row
  // starts at table + offset[j].
  static void load_columns(const double* table, const std::uint64_t* offset, D& c0, D& c1,
                           D& c2) {
    const double* row = table + offset[0];
    c0 = row[0];
    c1 = row[1];
    c2 = row[2];
  }
  // One bit a lane, lane 0 in bit 0: set where a != b or where b's
  // significand is exactly a power of two (or zero), `significand` holding
  // significand_mask in every lane.
  static unsigned not_equal_or_power_of_two(D a, D b, I significand) {
    return (a != b) | ((bits(b) & significand) == 0);
  }
  // Lane by lane if_set where s has its sign bit set, else if_clear.
  static D select_by_sign(D s, D if_clear, D if_set) { return std::signbit(s) ? if_set : if_clear; }
  static unsigned outside(D v, double lo, double hi) { return !(v >= lo && v <= hi); }
  static bool sign_bit_set(I v) { return v >> 63; }
};

#if defined(__AVX2__)

struct Avx2Lanes {
  static constexpr char name[] = "AVX2, 4 lanes";
  static constexpr int width = 4;
  // On 32-bit x86 eight chains, in two vectors: four vectors of chains, the
  // weights and the four turned steps would take more than its eight
  // registers (16 chains: 0.67 ns a step there on Zen 3, 8 chains: 0.49).
  // Their work bound keeps the 16 chains' largest warm-up for a stretch
  // (chains warm-ups + the stretch within max_chain_work stretches: 15 w <=
  // 6 n, 7 w <= 2.8 n).
  static constexpr int chains = sizeof(void*) >= 8 ? 16 : 8;
  static constexpr double max_chain_work = sizeof(void*) >= 8 ? 7.0 : 3.8;
  static constexpr bool steer_registers = sizeof(void*) >= 8;  // in_register
  using D = __m256d;
  using I = __m256i;

  static D load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, D v) { _mm256_storeu_pd(p, v); }
  static D broadcast(double x) { return _mm256_set1_pd(x); }
  static I broadcast_bits(std::uint64_t x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }
  static I bits(D v) { return _mm256_castpd_si256(v); }
  static D from_bits(I v) { return _mm256_castsi256_pd(v); }
  static I add(I a, I b) { return _mm256_add_epi64(a, b); }
  template <int n> static I shift_right(I a) { return _mm256_srli_epi64(a, n); }
  static I bit_and(I a, I b) { return _mm256_and_si256(a, b); }
  static I bit_or(I a, I b) { return _mm256_or_si256(a, b); }
  static D fma(D a, D b, D c) { return _mm256_fmadd_pd(a, b, c); }
  static D add(D a, D b) { return _mm256_add_pd(a, b); }
  static D sub(D a, D b) { return _mm256_sub_pd(a, b); }
  static D mul(D a, D b) { return _mm256_mul_pd(a, b); }
  static D max(D a, D b) { return _mm256_max_pd(a, b); }
  static double total(D v) {
    const __m128d half = _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    return _mm_cvtsd_f64(_mm_add_sd(half, _mm_unpackhi_pd(half, half)));
  }
  static D div(D a, D b) { return _mm256_div_pd(a, b); }
  // Lane q from b where bit q of mask is set, else from a.
  template <int mask> static D blend(D a, D b) { return _mm256_blend_pd(a, b, mask); }
  // Lanes 1, 2, 0, 3 of v: three components turned by one place.
  static D rotate3(D v) { return _mm256_permute4x64_pd(v, 0xC9); }
  static void store_bits(std::uint64_t* p, I v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  static void transpose(D& a, D& b, D& c, D& d) {
    const D ab_low = _mm256_unpacklo_pd(a, b), ab_high = _mm256_unpackhi_pd(a, b);
    const D cd_low = _mm256_unpacklo_pd(c, d), cd_high = _mm256_unpackhi_pd(c, d);
    a = _mm256_permute2f128_pd(ab_low, cd_low, 0x20);
    b = _mm256_permute2f128_pd(ab_high, cd_high, 0x20);
    c = _mm256_permute2f128_pd(ab_low, cd_low, 0x31);
    d = _mm256_permute2f128_pd(ab_high, cd_high, 0x31);
  }
  static constexpr int turned_steps = 4;
  static void load_transposed(const double* p, std::int64_t stride, D out[turned_steps]) {
    for (int q = 0; q < width; ++q) out[q] = load(p + q * stride);
    transpose(out[0], out[1], out[2], out[3]);
  }
  static void store_transposed(double* p, std::int64_t stride, const D in[turned_steps]) {
    D rows[width] = {in[0], in[1], in[2], in[3]};
    transpose(rows[0], rows[1], rows[2], rows[3]);
    for (int q = 0; q < width; ++q) store(p + q * stride, rows[q]);
  }
  // Two 16-byte halves of rows 0 and 2, and of rows 1 and 3, side by side;
  // unpacking them pairs the same column of all four rows.
  static void load_columns(const double* table, const std::uint64_t* offset, D& c0, D& c1,
                           D& c2) {
    const auto pair = [&](int a, int b, int column) {
      return _mm256_insertf128_pd(
          _mm256_castpd128_pd256(_mm_load_pd(table + offset[a] + column)),
          _mm_load_pd(table + offset[b] + column), 1);
    };
    const D rows02_01 = pair(0, 2, 0), rows13_01 = pair(1, 3, 0);
    const D rows02_23 = pair(0, 2, 2), rows13_23 = pair(1, 3, 2);
    c0 = _mm256_unpacklo_pd(rows02_01, rows13_01);
    c1 = _mm256_unpackhi_pd(rows02_01, rows13_01);
    c2 = _mm256_unpacklo_pd(rows02_23, rows13_23);
  }
  // Both tests' lanes joined before the one movemask.
  static unsigned not_equal_or_power_of_two(D a, D b, I significand) {
    const I power = _mm256_cmpeq_epi64(_mm256_and_si256(bits(b), significand),
                                       _mm256_setzero_si256());
    return static_cast<unsigned>(
        _mm256_movemask_pd(_mm256_or_pd(_mm256_cmp_pd(a, b, _CMP_NEQ_UQ), from_bits(power))));
  }
  static D select_by_sign(D s, D if_clear, D if_set) { return _mm256_blendv_pd(if_clear, if_set, s); }
  static unsigned outside(D v, double lo, double hi) {
    const D in = _mm256_and_pd(_mm256_cmp_pd(v, broadcast(lo), _CMP_GE_OQ),
                               _mm256_cmp_pd(v, broadcast(hi), _CMP_LE_OQ));
    return static_cast<unsigned>(_mm256_movemask_pd(in)) ^ 0xFu;
  }
  static bool sign_bit_set(I v) { return _mm256_movemask_pd(_mm256_castsi256_pd(v)) != 0; }
};

#endif

#if GARCH_AVX512

struct Avx512Lanes {
#if defined(GARCH_AVX512_EMULATION)
  static constexpr char name[] = "AVX-512 emulated through SIMDe, 8 lanes";
#else
  static constexpr char name[] = "AVX-512, 8 lanes";
#endif
  static constexpr int width = 8;
  static constexpr int chains = 16;
  static constexpr double max_chain_work = 7.0;
  static constexpr bool steer_registers = false;  // in_register
  using D = __m512d;
  using I = __m512i;

  static D load(const double* p) { return _mm512_loadu_pd(p); }
  static void store(double* p, D v) { _mm512_storeu_pd(p, v); }
  static D broadcast(double x) { return _mm512_set1_pd(x); }
  static I broadcast_bits(std::uint64_t x) { return _mm512_set1_epi64(static_cast<long long>(x)); }
  static I bits(D v) { return _mm512_castpd_si512(v); }
  static D from_bits(I v) { return _mm512_castsi512_pd(v); }
  static I add(I a, I b) { return _mm512_add_epi64(a, b); }
  template <int n> static I shift_right(I a) { return _mm512_srli_epi64(a, n); }
  static I bit_and(I a, I b) { return _mm512_and_si512(a, b); }
  static I bit_or(I a, I b) { return _mm512_or_si512(a, b); }
  static D fma(D a, D b, D c) { return _mm512_fmadd_pd(a, b, c); }
  static D add(D a, D b) { return _mm512_add_pd(a, b); }
  static D sub(D a, D b) { return _mm512_sub_pd(a, b); }
  static D mul(D a, D b) { return _mm512_mul_pd(a, b); }
  static D max(D a, D b) { return _mm512_max_pd(a, b); }
  static double total(D v) {
    return Avx2Lanes::total(_mm256_add_pd(_mm512_castpd512_pd256(v), _mm512_extractf64x4_pd(v, 1)));
  }
  static D div(D a, D b) { return _mm512_div_pd(a, b); }
  static void store_bits(std::uint64_t* p, I v) { _mm512_storeu_si512(p, v); }
  // The transposes in registers.  Each starts from four registers that hold
  // four columns of rows j and j+4 in their two halves (256 bits each):
  // unpacking pairs rows (0,1 | 4,5) and (2,3 | 6,7), and one two-source
  // permutation a column puts its eight lanes in row order.
  static void columns_of_halves(const D halves[4], D columns[4]) {
    const __m512i order = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i order_odd = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    const D low01 = _mm512_unpacklo_pd(halves[0], halves[1]);
    const D low23 = _mm512_unpacklo_pd(halves[2], halves[3]);
    const D high01 = _mm512_unpackhi_pd(halves[0], halves[1]);
    const D high23 = _mm512_unpackhi_pd(halves[2], halves[3]);
    columns[0] = _mm512_permutex2var_pd(low01, order, low23);
    columns[1] = _mm512_permutex2var_pd(high01, order, high23);
    columns[2] = _mm512_permutex2var_pd(low01, order_odd, low23);
    columns[3] = _mm512_permutex2var_pd(high01, order_odd, high23);
  }
  // 256 bits at a and at b, in the low and the high half.
  static D halves_from(const double* a, const double* b) {
    return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(a)), _mm256_loadu_pd(b), 1);
  }
  static constexpr int turned_steps = 4;
  // Four steps at a time: rows j and j+4 side by side in four registers, and
  // the same permutations back (turning four columns of two 4x4 blocks is
  // its own inverse).  Turning eight steps at once would need sixteen
  // registers live, twice what 32-bit x86 has.
  static void load_transposed(const double* p, std::int64_t stride, D out[turned_steps]) {
    D halves[4];
    for (int j = 0; j < 4; ++j) halves[j] = halves_from(p + j * stride, p + (j + 4) * stride);
    columns_of_halves(halves, out);
  }
  static void store_transposed(double* p, std::int64_t stride, const D in[turned_steps]) {
    D halves[4];
    columns_of_halves(in, halves);
    for (int j = 0; j < 4; ++j) {
      _mm256_storeu_pd(p + j * stride, _mm512_castpd512_pd256(halves[j]));
      _mm256_storeu_pd(p + (j + 4) * stride, _mm512_extractf64x4_pd(halves[j], 1));
    }
  }
  // Rows j and j+4 of the table in the halves of one register.
  static void load_columns(const double* table, const std::uint64_t* offset, D& c0, D& c1,
                           D& c2) {
    D halves[4], columns[4];
    for (int j = 0; j < 4; ++j) halves[j] = halves_from(table + offset[j], table + offset[j + 4]);
    columns_of_halves(halves, columns);
    c0 = columns[0];
    c1 = columns[1];
    c2 = columns[2];
  }
  static unsigned not_equal_or_power_of_two(D a, D b, I significand) {
    return _mm512_cmp_pd_mask(a, b, _CMP_NEQ_UQ) | _mm512_testn_epi64_mask(bits(b), significand);
  }
  static D select_by_sign(D s, D if_clear, D if_set) {
    return _mm512_mask_blend_pd(
        _mm512_test_epi64_mask(bits(s), broadcast_bits(std::uint64_t{1} << 63)), if_clear, if_set);
  }
  static unsigned outside(D v, double lo, double hi) {
    const __mmask8 in = _mm512_cmp_pd_mask(v, broadcast(lo), _CMP_GE_OQ) &
                        _mm512_cmp_pd_mask(v, broadcast(hi), _CMP_LE_OQ);
    return static_cast<unsigned>(in) ^ 0xFFu;
  }
  static bool sign_bit_set(I v) {
    return _mm512_test_epi64_mask(v, broadcast_bits(std::uint64_t{1} << 63)) != 0;
  }
};

#endif

#if GARCH_AVX512
using NativeLanes = Avx512Lanes;
#elif defined(__AVX2__)
using NativeLanes = Avx2Lanes;
#else
using NativeLanes = ScalarLanes;
#endif

}  // namespace lanes
