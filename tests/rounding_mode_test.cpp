// likelihood() under every rounding mode: the vector kernel's exactness
// rests on rounding to nearest (rounding_mode.h), so under any other mode
// it must leave the evaluation to the plain loop and give its bits; under
// round to nearest it must keep the kernel, whatever the x87 unit's
// precision (which the x87 log does not depend on).  The x87 unit's mode
// matters only where the C library's log runs on it.
//
// The bits show the mode's check only on a series on which the kernel
// itself, run under that mode, gives other bits than the plain loop: on most
// series the terms' last bits are lost in the sum's rounding, and on x86-64
// the vector log and glibc's follow a directed mode alike at all but a few
// inputs in 10^4.  So each mode's series is looked for, among series whose
// sum is one logarithm to within a rounding, with the kernel run unchecked.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fast_kernel_internals.h"
#include "likelihood.h"
#include "likelihood_plain.h"
#include "simulated_series.h"
#include "splitmix64.h"
#include "vector_kernel_gate.h"

#if GARCH_VECTOR_LIKELIHOOD
#include "vector_likelihood.h"
#endif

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

struct Series {
  double constant_term, shock_weight, variance_weight, start_variance;
  std::vector<double> squares;
  std::int32_t count() const { return static_cast<std::int32_t>(squares.size()); }
};

double plain_loop(const Series& s) {
  return likelihood_plain(s.constant_term, s.shock_weight, s.variance_weight, s.start_variance,
                          s.squares.data(), s.count());
}

// A series of one block whose sum is log x to within one rounding: with
// constant 1, variance weight 0 and shock weight 2^1000, zero squares keep
// h at 1 (log 0, which every log gives exactly), and y2[j-1] = (x - 1) 2^-1000
// makes h_j = x.  x is in [2, 2^21): x - 1 and the scaling are exact, so the
// series is the same under every mode.
Series one_log_series(double x, std::int32_t step) {
  constexpr double scale = 0x1p1000;
  Series s{1.0, scale, 0.0, 1.0, std::vector<double>(65, 0.0)};
  s.squares[step - 1] = (x - 1.0) / scale;
  return s;
}

// Under the mode now in force, a series on which the vector kernel without
// likelihood()'s check on the mode gives other bits than the plain loop;
// false where none turns up.
bool find_series_the_mode_changes(Series& found) {
#if GARCH_VECTOR_LIKELIHOOD
  Random random{2026};
  for (int attempt = 0; attempt < 100'000; ++attempt) {
    const std::uint64_t exponent = 1024 + random.next() % 20;
    const double x = std::bit_cast<double>(exponent << 52 | random.next() >> 12);
    found = one_log_series(x, 1 + attempt % 64);
    const vector_kernel::VectorResult unchecked =
        vector_kernel::vector_likelihood<lanes::NativeLanes, false>(
            found.constant_term, found.shock_weight, found.variance_weight,
            found.start_variance, found.squares.data(), found.count());
    if (unchecked.valid && bits(unchecked.sum) != bits(plain_loop(found))) return true;
  }
#endif
  return false;
}

TEST(RoundingMode, EveryModeGivesThePlainLoopsBits) {
  const Series simulated{0.001, 0.85, 0.01, 1.0, simulated_squares(5000, 1.0, 31)};
  const bool kernel = likelihood_vector_kernel_built();
  for (Unit unit : units)
    for (bool double_precision : {false, true}) {
      if (unit == Unit::vector && double_precision) continue;  // the x87 unit's alone
      for (Mode mode : modes) {
        SCOPED_TRACE(::testing::Message()
                     << (unit == Unit::vector ? "vector unit" : "x87 unit") << ", mode "
                     << static_cast<int>(mode) << (double_precision ? ", 53-bit precision" : ""));
        const bool mode_matters = unit == Unit::vector || GARCH_X87_LOG;
        const bool takes_kernel = kernel && (mode == Mode::nearest || !mode_matters);
        set_mode(unit, mode, double_precision);
        std::vector<Series> series{simulated};
        if (kernel && !takes_kernel) {
          Series changed;
          const bool found = find_series_the_mode_changes(changed);
          series.push_back(changed);
          if (!found) {
            set_mode(unit, Mode::nearest, false);
            FAIL() << "no series on which this mode changes the kernel's bits";
          }
        }
        std::vector<double> plain, run_values, values;
        std::vector<bool> paths;
        for (const Series& s : series) {
          plain.push_back(plain_loop(s));
          const LikelihoodRun run =
              likelihood_run(s.constant_term, s.shock_weight, s.variance_weight,
                             s.start_variance, s.squares.data(), s.count());
          run_values.push_back(run.value);
          paths.push_back(run.vector_path);
          values.push_back(likelihood(s.constant_term, s.shock_weight, s.variance_weight,
                                      s.start_variance, s.squares.data(), s.count()));
        }
        set_mode(unit, Mode::nearest, false);
        for (std::size_t i = 0; i < series.size(); ++i) {
          SCOPED_TRACE(i == 0 ? "the simulated series" : "the series the mode changes");
          EXPECT_EQ(bits(run_values[i]), bits(plain[i]));
          EXPECT_EQ(bits(values[i]), bits(plain[i]));
          EXPECT_EQ(paths[i], takes_kernel);
        }
      }
    }
}

}  // namespace
