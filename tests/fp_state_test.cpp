// The floating-point state that the start-up leaves for main and the kernels:
// on x86 with SSE, flush-to-zero and denormals-are-zero; elsewhere untouched.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "likelihood.h"
#include "vvar.h"

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>

#include "fp_setup.h"
#define GARCH_X86 1
#else
#define GARCH_X86 0
#endif

namespace {

constexpr bool flushes = GARCH_X86;

std::uint64_t bits_of(double x) { return std::bit_cast<std::uint64_t>(x); }

#if GARCH_X86
TEST(FloatingPointState, ControlRegisterHasFlushToZeroAndRoundToNearest) {
  const std::uint32_t control = _mm_getcsr() & ~0x3Fu;  // less the sticky flags
  const std::uint32_t wanted = fp_setup::masked_round_to_nearest | fp_setup::flush_to_zero;
  EXPECT_EQ(wanted, control & ~fp_setup::denormals_are_zero);
}
#endif

TEST(FloatingPointState, DenormalResultsAndOperands) {
  volatile double smallest_normal = 0x1p-1022;
  volatile double denormal = 0x1p-1060;
  const double halved = smallest_normal * 0.5;  // a denormal result
  const double scaled = denormal * 0x1p60;      // a denormal operand
  EXPECT_EQ(bits_of(flushes ? 0.0 : 0x1p-1023), bits_of(halved));
  // Without denormals-are-zero the operand keeps its value (some x86
  // processors predate that mode, and then the start-up leaves it off).
#if GARCH_X86
  const bool operands_zeroed = _mm_getcsr() & fp_setup::denormals_are_zero;
#else
  const bool operands_zeroed = false;
#endif
  EXPECT_EQ(bits_of(operands_zeroed ? 0.0 : 0x1p-1000), bits_of(scaled));
}

TEST(FloatingPointState, KernelsFlushDenormals) {
  // The squared deviations of {0, 2^-530} are 2^-1062: denormal.
  const double values[] = {0.0, 0x1p-530};
  EXPECT_EQ(bits_of(flushes ? 0.0 : 0x1p-1061), bits_of(vvar(values, 2)));
  // h stays exactly 1 and log 1 = 0, so the sum is the quotient 2^-1030.
  const double squared[] = {0.0, 0x1p-1030};
  EXPECT_EQ(bits_of(flushes ? 0.0 : 0x1p-1030),
            bits_of(likelihood(1.0, 0.0, 0.0, 1.0, squared, 2)));
}

}  // namespace
