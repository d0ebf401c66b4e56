#pragma once
// Vectors of doubles with one lane a date, for the recursions of several of
// a walk's dates run side by side: eight lanes with AVX-512 (the emulated
// build's included), four with AVX2, and one elsewhere, where the dates are
// taken one by one.  Each operation is one IEEE operation lane by lane (the
// fused multiply-add rounded once), so that a lane's bits are those of the
// same steps on one double.
#include <cmath>

#include "hardware_fma.h"
#include "vector_intrinsics.h"

namespace date_lanes {

#if GARCH_AVX512

struct Lanes {
  static constexpr int width = 8;
  using V = __m512d;
  static V load(const double* p) { return _mm512_loadu_pd(p); }
  static V broadcast(double x) { return _mm512_set1_pd(x); }
  static void store(double* p, V v) { _mm512_storeu_pd(p, v); }
  static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
  static V fma(V a, V b, V c) { return _mm512_fmadd_pd(a, b, c); }
  static V div(V a, V b) { return _mm512_div_pd(a, b); }
  static V sqrt(V a) { return _mm512_sqrt_pd(a); }
};

#elif defined(__AVX2__)

struct Lanes {
  static constexpr int width = 4;
  using V = __m256d;
  static V load(const double* p) { return _mm256_loadu_pd(p); }
  static V broadcast(double x) { return _mm256_set1_pd(x); }
  static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
  static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
  static V fma(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
  static V div(V a, V b) { return _mm256_div_pd(a, b); }
  static V sqrt(V a) { return _mm256_sqrt_pd(a); }
};

#else

struct Lanes {
  static constexpr int width = 1;
  using V = double;
  static V load(const double* p) { return *p; }
  static V broadcast(double x) { return x; }
  static void store(double* p, V v) { *p = v; }
  static V mul(V a, V b) { return a * b; }
  static V fma(V a, V b, V c) { return std::fma(a, b, c); }
  static V div(V a, V b) { return a / b; }
  static V sqrt(V a) { return std::sqrt(a); }
};

#endif

}  // namespace date_lanes
