#pragma once
// The natural logarithm as the x87 unit computes it, the way the C libraries
// of the 32-bit x86 targets do (vector_kernel_gate.h): ln 2 * log2 x by
// fyl2x, with ln 2 as fldln2 loads it, or, in MinGW-w64's log where
// |x - 1| <= 0.29, ln 2 * log2(1 + t) by fyl2xp1 of t = x - 1.  The result
// is the unit's 64-bit one; the C library's log is it rounded to double.  For
// the test that holds the C library to these sequences, the start-up's check
// of the library the program runs with (c_library_log_check.cpp) and the
// measurement of their error (bench/x87_log_error.cpp); x86 only.

namespace x87_log {

// The error bound the kernel's window assumes for both instructions, in
// ulps of the 64-bit result: Intel's manual states 1.35, AMD's 1; this is
// about three times the larger (vector_log.h).
inline constexpr double assumed_bound_ulp64 = 4.0;
// ln 2 as fldln2 loads it (rounded to 64 bits, to nearest) is 0.2114 of its
// ulp, 2^-64, above ln 2: relative to the result, at most 0.305 ulp of its
// 64 bits (tools/make_log_table.py computes it).
inline constexpr double ln2_rounding_ulp64 = 0.305;

// st(1) * log2(st(0)) with st(1) = ln 2.
inline long double fyl2x_ln2(long double x) {
  long double result;
  __asm__("fldln2\n\tfxch\n\tfyl2x" : "=t"(result) : "0"(x) : "st(1)");
  return result;
}

// st(1) * log2(1 + st(0)) with st(1) = ln 2.
inline long double fyl2xp1_ln2(long double t) {
  long double result;
  __asm__("fldln2\n\tfxch\n\tfyl2xp1" : "=t"(result) : "0"(t) : "st(1)");
  return result;
}

// MinGW-w64's threshold for fyl2xp1, a double.
inline constexpr double mingw_fyl2xp1_limit = 0.29;

// glibc's sequence (32-bit x86): fyl2x everywhere.
inline long double glibc_log(double x) { return fyl2x_ln2(x); }

// MinGW-w64's: x - 1 is exact wherever |x - 1| <= 0.29 (Sterbenz), and the
// comparison comes out the same in any precision elsewhere.
inline long double mingw_log(double x) {
  const double t = x - 1.0;
  return (t < 0 ? -t : t) <= mingw_fyl2xp1_limit ? fyl2xp1_ln2(t) : fyl2x_ln2(x);
}

// The sequence of this build's C library.
inline long double this_c_librarys_log(double x) {
#if defined(__MINGW32__)
  return mingw_log(x);
#else
  return glibc_log(x);
#endif
}

}  // namespace x87_log
