// The MXCSR the process set-up gives (fp_setup.cpp), worked out from what
// the processor reports: every exception masked, round to nearest,
// flush-to-zero, and denormals-are-zero where the processor supports it,
// which it reports in the MXCSR_MASK field of the FXSAVE area (bit 6).

#include "fp_setup.h"

#if defined(__i386__) || defined(__x86_64__)

#include <cpuid.h>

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

}  // namespace

std::optional<fp_setup::ThreadControl> fp_setup::set_up_control() {
  unsigned eax, ebx, ecx, edx;
  // __get_cpuid also answers 0 where the CPUID instruction itself is missing.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(edx & cpuid_edx_sse)) return std::nullopt;
  std::uint32_t mxcsr = masked_round_to_nearest | flush_to_zero;
  if ((edx & cpuid_edx_fxsr) && (mxcsr_mask() & denormals_are_zero)) mxcsr |= denormals_are_zero;
  return ThreadControl{mxcsr};
}

#else

std::optional<fp_setup::ThreadControl> fp_setup::set_up_control() { return std::nullopt; }

#endif
