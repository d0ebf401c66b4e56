// Floating-point state for the whole process, set before main (and before any
// other static initialiser: priority 101 is the earliest a program may use).
//
// On x86 with SSE: MXCSR = 0x1F80 (every exception masked, round to nearest),
// then flush-to-zero, then denormals-are-zero if the processor supports it,
// which it reports in the MXCSR_MASK field of the FXSAVE area (bit 6).  A
// processor without SSE is left as it is, and so is every other architecture.
// The x87 unit keeps its initial state; the program's arithmetic is SSE2.

#include "fp_setup.h"

#if defined(__i386__) || defined(__x86_64__)

#include <cpuid.h>
#include <xmmintrin.h>

#include <cstring>

namespace {

constexpr unsigned cpuid_edx_fxsr = 1u << 24;
constexpr unsigned cpuid_edx_sse = 1u << 25;

// An FXSAVE area that holds 0 in MXCSR_MASK comes from a processor that
// predates the field; its mask is then the architectural default 0xFFBF,
// which lacks denormals-are-zero.
std::uint32_t mxcsr_mask() {
  alignas(16) unsigned char area[512];
  __asm__ volatile("fxsave %0" : "=m"(area));
  std::uint32_t mask;
  std::memcpy(&mask, area + 28, sizeof mask);
  return mask;
}

__attribute__((constructor(101))) void set_up_floating_point() {
  unsigned eax, ebx, ecx, edx;
  // __get_cpuid also answers 0 where the CPUID instruction itself is missing.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(edx & cpuid_edx_sse)) return;

  _mm_setcsr(fp_setup::masked_round_to_nearest);
  _mm_setcsr(_mm_getcsr() | fp_setup::flush_to_zero);
  if ((edx & cpuid_edx_fxsr) && (mxcsr_mask() & fp_setup::denormals_are_zero))
    _mm_setcsr(_mm_getcsr() | fp_setup::denormals_are_zero);
}

}  // namespace

#endif
