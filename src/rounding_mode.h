#pragma once
// Whether the arithmetic the vector kernel and the C library's log use
// rounds to nearest.  The kernel's exactness rests on it: the exact
// reductions and the rounding test of the vector logarithm, and the window
// within which the C library's log is the double nearest the true value.
// Under any other rounding likelihood() leaves the evaluation to the plain
// loop, which follows the mode in force.  Read once a call: a few cycles.
#include <cstdint>

#include "vector_kernel_gate.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

inline bool rounds_to_nearest() {
#if defined(__x86_64__) || defined(__i386__)
  constexpr unsigned mxcsr_rounding = 0x6000;  // bits 13-14, 00: to nearest
  bool nearest = (_mm_getcsr() & mxcsr_rounding) == 0;
#if GARCH_X87_LOG
  // The C library's log runs on the x87 unit, under its own control word.
  constexpr std::uint16_t x87_rounding = 0x0C00;  // bits 10-11, 00: to nearest
  std::uint16_t control_word;
  __asm__ volatile("fnstcw %0" : "=m"(control_word));
  nearest = nearest && (control_word & x87_rounding) == 0;
#endif
  return nearest;
#else
  return std::fegetround() == FE_TONEAREST;
#endif
}
