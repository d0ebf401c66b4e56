// A process whose log is not the C library's: this executable is linked with
// -Wl,--wrap=log, so every call of log in it (the kernels', the plain loop's
// and the start-up check's) goes to __wrap_log below, the C library's log
// one ulp farther from zero.  The check before main must refuse it, and
// likelihood() then give the plain loop's bits with it.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "c_library_log_check.h"
#include "fast_kernel_internals.h"
#include "likelihood.h"
#include "likelihood_plain.h"
#include "simd_lanes.h"
#include "simulated_series.h"
#include "vector_kernel_gate.h"
#include "vector_log.h"

extern "C" double __real_log(double x);
extern "C" double __wrap_log(double x) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(__real_log(x)) + 1);
}

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST(WrappedLog, TheStartUpRefusedIt) {
  EXPECT_FALSE(c_library_log_accepted());
  EXPECT_FALSE(has_the_argued_log(this_c_library()));
}

// Each part of the check on its own refuses the log one ulp off and accepts
// the C library's, wherever the kernel is built.
TEST(WrappedLog, EachPartOfTheCheckRefusesIt) {
  if (!GARCH_VECTOR_LIKELIHOOD) GTEST_SKIP() << "no kernel for this C library";
  const struct {
    const char* part;
    bool (*accepts)(double (*)(double));
  } parts[] = {
      {"the kernel's own log", log_matches_the_kernels_own},
#if GARCH_X87_LOG
      {"the x87 sequence", log_is_the_x87_sequence},
#endif
  };
  for (const auto& p : parts) {
    EXPECT_FALSE(p.accepts(this_c_library().log)) << p.part;
    EXPECT_TRUE(p.accepts(__real_log)) << p.part;
  }
}

TEST(WrappedLog, LikelihoodIsThePlainLoopWithIt) {
  constexpr double constant_term = 0.001, shock_weight = 0.85, variance_weight = 0.01;
  constexpr double start_variance = 1.0;
  // One step: the sum is cur / h + log h, so a kernel that took its own log
  // of h (sure of it, and one ulp from this process's) would be off.
  const std::vector<double> one_step = {2.5, 0.3};
  const double h = std::fma(one_step[0], shock_weight,
                            std::fma(start_variance, variance_weight, constant_term));
  unsigned uncertain;
  const double kernels_log = vector_log::log_rounded<lanes::ScalarLanes>(h, uncertain);
  ASSERT_FALSE(uncertain);
  ASSERT_NE(bits(kernels_log), bits(this_c_library().log(h)));

  for (const std::vector<double>& squares : {one_step, simulated_squares(3000, 1.0, 34)}) {
    const auto count = static_cast<std::int32_t>(squares.size());
    const double plain = likelihood_plain(constant_term, shock_weight, variance_weight,
                                          start_variance, squares.data(), count);
    const LikelihoodRun run = likelihood_run(constant_term, shock_weight, variance_weight,
                                             start_variance, squares.data(), count);
    EXPECT_FALSE(run.vector_path) << count;
    EXPECT_EQ(bits(run.value), bits(plain)) << count;
    EXPECT_EQ(bits(likelihood(constant_term, shock_weight, variance_weight, start_variance,
                              squares.data(), count)),
              bits(plain))
        << count;
  }
}

}  // namespace
