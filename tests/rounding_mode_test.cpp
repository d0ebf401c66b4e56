// likelihood() under every rounding mode: the vector kernel's exactness
// rests on rounding to nearest (rounding_mode.h), so under any other mode
// it must leave the evaluation to the plain loop and give its bits; under
// round to nearest it must keep the kernel, whatever the x87 unit's
// precision (which the x87 log does not depend on).  The x87 unit's mode
// matters only where the C library's log runs on it.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fast_kernel_internals.h"
#include "likelihood.h"
#include "likelihood_plain.h"
#include "simulated_series.h"
#include "vector_kernel_gate.h"

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>
#define GARCH_X86 1
#else
#include <cfenv>
#define GARCH_X86 0
#endif

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

enum class Mode { nearest, down, up, toward_zero };
constexpr Mode modes[] = {Mode::nearest, Mode::down, Mode::up, Mode::toward_zero};

// Where the rounding mode lives.
enum class Unit { vector, x87 };

#if GARCH_X86
std::uint16_t x87_control_word() {
  std::uint16_t word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}
void set_x87_control_word(std::uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

// The x86 encodings: 00 nearest, 01 down, 10 up, 11 toward zero, in bits
// 13-14 of MXCSR and 10-11 of the x87 control word.
void set_mode(Unit unit, Mode mode, bool double_precision) {
  const unsigned code = static_cast<unsigned>(mode);
  if (unit == Unit::vector) {
    _mm_setcsr((_mm_getcsr() & ~0x6000u) | (code << 13));
  } else {
    std::uint16_t word = static_cast<std::uint16_t>((x87_control_word() & ~0x0F00u) | (code << 10));
    // Precision control, bits 8-9: 10 for 53 bits, 11 for 64.
    word |= double_precision ? 0x0200 : 0x0300;
    set_x87_control_word(word);
  }
}
constexpr Unit units[] = {Unit::vector, Unit::x87};
#else
void set_mode(Unit, Mode mode, bool) {
  const int codes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
  std::fesetround(codes[static_cast<int>(mode)]);
}
constexpr Unit units[] = {Unit::vector};
#endif

TEST(RoundingMode, EveryModeGivesThePlainLoopsBits) {
  const std::vector<double> squares = simulated_squares(5000, 1.0, 31);
  const auto count = static_cast<std::int32_t>(squares.size());
  const bool kernel = likelihood_vector_kernel_built();
  for (Unit unit : units)
    for (bool double_precision : {false, true})
      for (Mode mode : modes) {
        SCOPED_TRACE(::testing::Message()
                     << (unit == Unit::vector ? "vector unit" : "x87 unit") << ", mode "
                     << static_cast<int>(mode) << (double_precision ? ", 53-bit precision" : ""));
        set_mode(unit, mode, double_precision);
        const double plain = likelihood_plain(0.001, 0.85, 0.01, 1.0, squares.data(), count);
        const LikelihoodRun run = likelihood_run(0.001, 0.85, 0.01, 1.0, squares.data(), count);
        const double value = likelihood(0.001, 0.85, 0.01, 1.0, squares.data(), count);
        set_mode(unit, Mode::nearest, false);
        EXPECT_EQ(bits(run.value), bits(plain));
        EXPECT_EQ(bits(value), bits(plain));
        const bool mode_matters = unit == Unit::vector || GARCH_X87_LOG;
        EXPECT_EQ(run.vector_path, kernel && (mode == Mode::nearest || !mode_matters));
      }
}

}  // namespace
