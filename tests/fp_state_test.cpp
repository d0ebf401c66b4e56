// The floating-point state that the start-up leaves for main and the kernels:
// on x86 with SSE, flush-to-zero and denormals-are-zero; elsewhere untouched.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>

#include "likelihood.h"
#include "vvar.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#include <cstring>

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

// The MXCSR_MASK field of an FXSAVE area, read here with the compiler's
// intrinsic rather than the start-up's own code.
__attribute__((target("fxsr"))) std::uint32_t saved_mxcsr_mask() {
  alignas(16) unsigned char area[512] = {};
  _fxsave(area);
  std::uint32_t mask;
  std::memcpy(&mask, area + 28, sizeof mask);
  return mask;
}

// The start-up's processor identification and FXSAVE path: denormals-are-zero
// is on exactly where the processor reports it (a zero mask field, from a
// processor that predates it, lacks the mode).
TEST(FloatingPointState, DenormalsAreZeroExactlyWhereSupported) {
  const bool supported = saved_mxcsr_mask() & fp_setup::denormals_are_zero;
  EXPECT_EQ(supported, static_cast<bool>(_mm_getcsr() & fp_setup::denormals_are_zero));
}

// The control that code inside another program's process applies (the
// Python module) is the one the start-up set here.
TEST(FloatingPointState, SetUpControlIsTheStartUpsControl) {
  const std::optional<fp_setup::ThreadControl> control = fp_setup::set_up_control();
  ASSERT_TRUE(control.has_value());
  EXPECT_EQ(_mm_getcsr() & ~0x3Fu, control->mxcsr);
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
