#include "vvar.h"

#include <cmath>
#include <cstddef>

#include "hardware_fma.h"
#include "vector_intrinsics.h"

// Both passes accumulate the first 8*floor(count/8) values into eight partial
// sums, partial j taking values j, j+8, j+16, ... in index order; the partials
// are combined as ((p0+p4) + (p2+p6)) + ((p1+p5) + (p3+p7)), and the remaining
// values (at most seven) are added one at a time to that total.  With fewer
// than eight values the values are added one at a time to 0.0.
//
// EightSums holds the eight partial sums; the three versions below differ only
// in how the lanes are stored, so each gives the same bits.
namespace {

#if GARCH_AVX512

struct EightSums {
  __m512d p = _mm512_setzero_pd();

  void add(const double* v) { p = _mm512_add_pd(p, _mm512_loadu_pd(v)); }
  void add_squared_deviation(const double* v, __m512d mean) {
    const __m512d d = _mm512_sub_pd(_mm512_loadu_pd(v), mean);
    p = _mm512_fmadd_pd(d, d, p);
  }
  static __m512d broadcast(double x) { return _mm512_set1_pd(x); }
  void lanes(double out[8]) const { _mm512_storeu_pd(out, p); }
};

#elif defined(__AVX2__)

// Lanes 0-3 in lo, lanes 4-7 in hi.
struct EightSums {
  __m256d lo = _mm256_setzero_pd();
  __m256d hi = _mm256_setzero_pd();

  void add(const double* v) {
    lo = _mm256_add_pd(lo, _mm256_loadu_pd(v));
    hi = _mm256_add_pd(hi, _mm256_loadu_pd(v + 4));
  }
  void add_squared_deviation(const double* v, __m256d mean) {
    const __m256d d_lo = _mm256_sub_pd(_mm256_loadu_pd(v), mean);
    const __m256d d_hi = _mm256_sub_pd(_mm256_loadu_pd(v + 4), mean);
    lo = _mm256_fmadd_pd(d_lo, d_lo, lo);
    hi = _mm256_fmadd_pd(d_hi, d_hi, hi);
  }
  static __m256d broadcast(double x) { return _mm256_set1_pd(x); }
  void lanes(double out[8]) const {
    _mm256_storeu_pd(out, lo);
    _mm256_storeu_pd(out + 4, hi);
  }
};

#else

struct EightSums {
  double p[8] = {};

  void add(const double* v) {
    for (int j = 0; j < 8; ++j) p[j] = p[j] + v[j];
  }
  void add_squared_deviation(const double* v, double mean) {
    for (int j = 0; j < 8; ++j) {
      const double d = v[j] - mean;
      p[j] = std::fma(d, d, p[j]);
    }
  }
  static double broadcast(double x) { return x; }
  void lanes(double out[8]) const {
    for (int j = 0; j < 8; ++j) out[j] = p[j];
  }
};

#endif

#if defined(GARCH_AVX512_EMULATION)
// The emulated AVX-512 build is there to run the 512-bit sums, whose lanes
// are one vector of eight doubles; any other branch stops it here.
static_assert(sizeof(EightSums::broadcast(0.0)) == 8 * sizeof(double));
#endif

double combined(const EightSums& sums) {
  double p[8];
  sums.lanes(p);
  return ((p[0] + p[4]) + (p[2] + p[6])) + ((p[1] + p[5]) + (p[3] + p[7]));
}

double sum_of_values(const double* values, std::size_t count) {
  const std::size_t blocked = count / 8 * 8;
  double total = 0.0;
  if (blocked > 0) {
    EightSums sums;
    for (std::size_t i = 0; i < blocked; i += 8) sums.add(values + i);
    total = combined(sums);
  }
  for (std::size_t i = blocked; i < count; ++i) total = total + values[i];
  return total;
}

double sum_of_squared_deviations(const double* values, std::size_t count,
                                 double mean) {
  const std::size_t blocked = count / 8 * 8;
  double total = 0.0;
  if (blocked > 0) {
    EightSums sums;
    const auto mean_lanes = EightSums::broadcast(mean);
    for (std::size_t i = 0; i < blocked; i += 8)
      sums.add_squared_deviation(values + i, mean_lanes);
    total = combined(sums);
  }
  for (std::size_t i = blocked; i < count; ++i) {
    const double d = values[i] - mean;
    total = std::fma(d, d, total);
  }
  return total;
}

}  // namespace

double vvar(const double* values, std::uint32_t count) {
  if (count == 0) return 0.0;
  const double mean = sum_of_values(values, count) / static_cast<double>(count);
  const double squares = sum_of_squared_deviations(values, count, mean);
  // count - 1 in unsigned arithmetic: count 1 gives 0/0, a NaN.
  return squares / static_cast<double>(count - 1u);
}
