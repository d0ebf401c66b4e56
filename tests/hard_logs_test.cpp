// The fallback of the vector logarithm, on inputs where it decides the last
// bit: x at which the C library's log is not the nearest double to the true
// log (so the vector log's own rounding would differ), and x whose log rounds
// to a power of two (where the spacing of doubles halves below the result).
// The inputs come from reference/make_hard_logs.py, copied into this test's
// working directory as hard_logs.txt.  The logarithm is tested on every lane
// type this build has, the likelihood on every one it can run the kernel on
// (lane_likelihood.h).

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "built_lane_types.h"
#include "fast_kernel_internals.h"
#include "hard_logs_file.h"
#include "lane_likelihood.h"
#include "likelihood.h"
#include "likelihood_plain.h"
#include "vector_kernel_gate.h"
#include "vector_log.h"

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

struct HardLogs {
  // Inputs at which this platform's log is not the double nearest the true
  // log: the ones found with glibc's (x86-64, ARM64), and those of the inputs
  // next to a rounding midpoint that this log misrounds (the x87 log's).
  std::vector<double> misrounded;
  std::vector<double> near_midpoint;  // the true log within 2^-15 ulp of a midpoint
  std::vector<double> power_of_two;   // log x rounds to +-2^e
};

const HardLogs& hard_logs() {
  static const HardLogs logs = [] {
    HardLogs l;
    for (const HardLog& log : read_hard_logs()) {
      if (log.kind == "power_of_two") {
        l.power_of_two.push_back(log.x);
        continue;
      }
      if (log.kind == "near_midpoint") l.near_midpoint.push_back(log.x);
      if (bits(std::log(log.x)) != bits(log.nearest)) l.misrounded.push_back(log.x);
    }
    return l;
  }();
  return logs;
}

// Every kind must be flagged in every lane; for the misrounded ones the flag
// is what makes the result right: the vector log's own rounding differs from
// this platform's log there.
// The inputs go through the lanes in turn, L::width at a time (wrapping
// round at the end), so each lane meets many of them.
template <class L>
class HardLogsOnLanes : public ::testing::Test {};
TYPED_TEST_SUITE(HardLogsOnLanes, BuiltLaneTypes);

TYPED_TEST(HardLogsOnLanes, FlaggedInEveryLane) {
  using L = TypeParam;
  constexpr int width = L::width;
  for (const std::vector<double>* inputs :
       {&hard_logs().misrounded, &hard_logs().near_midpoint, &hard_logs().power_of_two}) {
    ASSERT_FALSE(inputs->empty());
    const bool misrounded = inputs == &hard_logs().misrounded;
    for (std::size_t first = 0; first < inputs->size(); first += width) {
      alignas(64) double x[width], y[width];
      for (int q = 0; q < width; ++q) x[q] = (*inputs)[(first + q) % inputs->size()];
      unsigned uncertain = 0;
      L::store(y, vector_log::log_rounded<L>(L::load(x), uncertain));
      for (int q = 0; q < width; ++q) {
        SCOPED_TRACE(::testing::Message() << "lane " << q << std::hexfloat << " x = " << x[q]);
        EXPECT_TRUE((uncertain >> q) & 1u);
        if (misrounded && GARCH_VECTOR_LIKELIHOOD) EXPECT_NE(bits(y[q]), bits(std::log(x[q])));
      }
    }
  }
}

// log_array must give the C library's bits for them.
TEST(HardLogs, LogArrayGivesTheCLibrarysLog) {
  for (const std::vector<double>* inputs :
       {&hard_logs().misrounded, &hard_logs().near_midpoint, &hard_logs().power_of_two}) {
    ASSERT_FALSE(inputs->empty());
    std::vector<double> y(inputs->size());
    EXPECT_EQ(log_array(inputs->data(), y.data(), inputs->size()), inputs->size());
    for (std::size_t i = 0; i < inputs->size(); ++i)
      EXPECT_EQ(bits(y[i]), bits(std::log((*inputs)[i]))) << std::hexfloat << (*inputs)[i];
  }
}

// The fallback inside likelihood(), at every step position: lanes 0 .. 63 of
// the first, a middle and the last 64-step block, and every step of the
// scalar tail.  The series makes the whole sum one logarithm: with
// constant 1, variance weight 0 and shock weight 2^1000, a zero square keeps
// the next h at 1 (a zero term), and y2[j-1] = (x - 1) 2^-1000 makes h_j = x
// while adding only y2[j-1]/1, far below half an ulp of log x.  With
// y2[j] = 0 the sum is then exactly the log of x at step j.  Every step takes
// the C library's log, and the count must say so: step j because x is hard
// to round, every other step because its log, 0, has a power of two's
// significand.
template <class L>
class HardLogsInTheLikelihood : public ::testing::Test {};
TYPED_TEST_SUITE(HardLogsInTheLikelihood, KernelLaneTypes);

TYPED_TEST(HardLogsInTheLikelihood, EveryStepTakesTheFallback) {
  using L = TypeParam;
  const bool kernel = kernel_on_lanes<L>();
  const std::vector<double>& inputs = hard_logs().misrounded;
  ASSERT_FALSE(inputs.empty());
  constexpr double scale = 0x1p1000;
  for (std::int32_t count : {200, 2}) {  // 3 blocks and 7 tail steps; one tail step
    for (std::int32_t step = 1; step < count; ++step) {
      const double x = inputs[static_cast<std::size_t>(step) % inputs.size()];
      std::vector<double> squares(static_cast<std::size_t>(count), 0.0);
      squares[step - 1] = (x - 1.0) / scale;
      ASSERT_EQ(bits(std::fma(squares[step - 1], scale, 1.0)), bits(x));
      SCOPED_TRACE(::testing::Message() << "count " << count << " step " << step
                                        << std::hexfloat << " x = " << x);
      const LikelihoodRun run =
          likelihood_run_on<L>(1.0, scale, 0.0, 1.0, squares.data(), count);
      EXPECT_EQ(bits(run.value), bits(std::log(x)));
      EXPECT_EQ(run.vector_path, kernel);
      EXPECT_EQ(run.fallbacks, kernel ? static_cast<std::uint64_t>(count - 1) : 0u);
      if constexpr (production_lanes<L>)
        EXPECT_EQ(bits(likelihood(1.0, scale, 0.0, 1.0, squares.data(), count)),
                  bits(std::log(x)));
    }
  }
}

// The fallback's place in the block: a series on which exactly one step, at
// each position in turn, takes the C library's log, so that a flag moved to
// another lane, or lost, gives the vector log's own bits there.  Positions:
// both 32-bit halves of two full blocks, and a short last block of 39 steps,
// whose scalar tail (lanes 32 .. 38 with 8 lanes, 36 .. 38 with 4) lies in
// the high half.
//
// Every other h alternates 2, 1/2, 2, ... (log 2 and log 1/2 = -log 2 are not
// flagged): the sum before the hard step is ln 2 or exactly 0, and the steps
// after it move the sum between L - r, L, L + r and L + 2r, with L the hard
// step's log and r = ln 2 rounded to L's spacing.  So long as all of them
// lie in L's binade (L at least 1.5 from either end of it) each is exact
// but for that one rounding of ln 2, never a tie (ln 2 is an odd multiple
// of 2^-53 and L's spacing at least 2^-50), and the result is L plus a
// fixed multiple of r: one ulp more or less in L gives one ulp more or less
// in the sum.  With constant DBL_MIN, variance weight 0 and shock weight
// 2^1000, y2[j-1] = h_j 2^-1000 makes h_j = h_j 2^-1000 2^1000 + DBL_MIN
// = h_j exactly, and every quotient, at most 2^-130 here, rounds away.
TYPED_TEST(HardLogsInTheLikelihood, OnlyTheHardStepTakesTheFallback) {
  using L = TypeParam;
  const bool kernel = kernel_on_lanes<L>();
  std::vector<double> inputs;
  for (double x : hard_logs().misrounded) {
    const double log_x = std::log(x);
    if (log_x > 8.0 && std::ilogb(log_x - 1.5) == std::ilogb(log_x + 1.5)) inputs.push_back(x);
  }
  ASSERT_GE(inputs.size(), 8u);
  constexpr double scale = 0x1p1000;
  constexpr std::int32_t count = 1 + 64 + 64 + 39;
  for (std::int32_t step = 1; step < count; ++step) {
    const double x = inputs[static_cast<std::size_t>(step) % inputs.size()];
    std::vector<double> squares(static_cast<std::size_t>(count), 0.0);
    for (std::int32_t j = 1; j < count; ++j)
      squares[j - 1] = (j == step ? x : j % 2 ? 2.0 : 0.5) / scale;
    SCOPED_TRACE(::testing::Message() << "step " << step << std::hexfloat << " x = " << x);
    const double expected = likelihood_plain(DBL_MIN, scale, 0.0, 1.0, squares.data(), count);
    const LikelihoodRun run =
        likelihood_run_on<L>(DBL_MIN, scale, 0.0, 1.0, squares.data(), count);
    EXPECT_EQ(bits(run.value), bits(expected)) << std::hexfloat << run.value << " vs " << expected;
    EXPECT_EQ(run.vector_path, kernel);
    EXPECT_EQ(run.fallbacks, kernel ? 1u : 0u);
    if constexpr (production_lanes<L>)
      EXPECT_EQ(bits(likelihood(DBL_MIN, scale, 0.0, 1.0, squares.data(), count)),
                bits(expected));
  }
}

}  // namespace
