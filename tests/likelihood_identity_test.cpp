// likelihood() must return the plain loop's double, bit for bit, on every
// input; and on ordinary inputs it must get there by the vector kernel.  The
// tests run on every lane type this build has (lane_likelihood.h): the
// native ones through likelihood() itself, the others through the same
// kernel on those lanes.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

#include "fast_kernel_internals.h"
#include "lane_likelihood.h"
#include "likelihood.h"
#include "likelihood_plain.h"
#include "simulated_series.h"
#include "splitmix64.h"

namespace {

struct Parameters {
  double constant_term, shock_weight, variance_weight, start_variance;
};

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

template <class L>
LikelihoodRun run_on(const Parameters& p, const std::vector<double>& values, std::int32_t count,
                     bool spoil_guesses = false) {
  return likelihood_run_on<L>(p.constant_term, p.shock_weight, p.variance_weight,
                              p.start_variance, values.data(), count, spoil_guesses);
}

// The run on lanes L must give the plain loop's bits, by the vector kernel
// where kernel_takes says so (and L's entry has the kernel); on the native
// lanes likelihood() must give them too.
template <class L>
LikelihoodRun expect_identical(const Parameters& p, const std::vector<double>& values,
                               std::int32_t count, bool kernel_takes) {
  const double expected = likelihood_plain(p.constant_term, p.shock_weight, p.variance_weight,
                                           p.start_variance, values.data(), count);
  const LikelihoodRun run = run_on<L>(p, values, count);
  EXPECT_EQ(bits(run.value), bits(expected)) << run.value << " vs " << expected;
  EXPECT_EQ(run.vector_path, kernel_takes && kernel_on_lanes<L>());
  if constexpr (production_lanes<L>) {
    const double result = likelihood(p.constant_term, p.shock_weight, p.variance_weight,
                                     p.start_variance, values.data(), count);
    EXPECT_EQ(bits(result), bits(expected)) << result << " vs " << expected;
  }
  return run;
}

template <class L>
class LikelihoodIdentity : public ::testing::Test {};
TYPED_TEST_SUITE(LikelihoodIdentity, KernelLaneTypes);

const Parameters parameter_sets[] = {
    {0.001, 0.85, 0.01, 1.0},  // the driver's
    {0.05, 0.1, 0.85, 0.7},
    {1e-6, 0.2, 0.79, 3.0},
    {2.5, 0.0, 0.0, 0.0},
    {0.3, 0.02, 0.97, 1e3},
};

// Lengths around the vector width, the 64-step block and the three-block
// pipeline, and a long one.
const std::int32_t lengths[] = {2,  3,   5,   17,  64,  65,  66,  127, 128,
                                129, 191, 192, 193, 194, 257, 1000, 4099};

TYPED_TEST(LikelihoodIdentity, SimulatedPathsAtEveryScale) {
  std::uint64_t seed = 1;
  for (double scale : {1e-4, 1e-2, 1.0, 1e2, 1e4})
    for (const Parameters& p : parameter_sets)
      for (std::int32_t length : lengths) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale << " length " << length
                                          << " constant " << p.constant_term);
        const std::vector<double> values = simulated_squares(length, scale, ++seed);
        expect_identical<TypeParam>(p, values, length, true);
      }
}

// h at the ends of what the recursion reaches: the smallest normal number
// (a zero series and the smallest constant), the largest finite values, and
// beyond (an overflow to infinity, then the plain loop decides).
TYPED_TEST(LikelihoodIdentity, ExtremeConditionalVariances) {
  using L = TypeParam;
  const std::vector<double> zeros(300, 0.0);
  expect_identical<L>({DBL_MIN, 0.5, 0.0, 0.0}, zeros, 300, true);
  expect_identical<L>({DBL_MIN, 0.5, 0.5, DBL_MIN}, zeros, 300, true);

  std::vector<double> huge = simulated_squares(300, 1.0, 99);
  for (double& v : huge) v *= 0x1p1000;
  expect_identical<L>({1e-300, 0.1, 0.5, 1.0}, huge, 300, true);
  std::vector<double> near_max(300, DBL_MAX);
  expect_identical<L>({1.0, 0.5, 0.25, 0.0}, near_max, 300, true);
  // variance_weight 2: h doubles each step and overflows.
  expect_identical<L>({1.0, 0.1, 2.0, 1.0}, simulated_squares(1200, 1.0, 7), 1200, false);
}

// Inputs outside the model go to the plain loop; the result still matches,
// NaN for NaN (one source of NaN, so one payload).
TYPED_TEST(LikelihoodIdentity, InputsOutsideTheModel) {
  using L = TypeParam;
  const std::vector<double> path = simulated_squares(500, 1.0, 5);
  const Parameters driver = parameter_sets[0];
  for (std::int32_t count : {0, 1, -1, -100}) expect_identical<L>(driver, path, count, false);
  expect_identical<L>({0.001, 0.85, 0.01, std::numeric_limits<double>::quiet_NaN()}, path, 500,
                      false);
  expect_identical<L>({0.0, 0.85, 0.01, 1.0}, path, 500, false);
  // A subnormal constant could make h subnormal, which the vector log does not
  // take (where denormals are kept, as on ARM64, it would give wrong bits).
  const std::vector<double> zeros(300, 0.0);
  for (double subnormal : {DBL_MIN / 2, DBL_TRUE_MIN})
    expect_identical<L>({subnormal, 0.5, 0.5, 0.0}, zeros, 300, false);
  expect_identical<L>({0.001, -0.85, 0.01, 1.0}, path, 500, false);
  for (std::size_t where : {0u, 1u, 250u, 498u, 499u}) {
    std::vector<double> negative = path;
    negative[where] = -negative[where] - 1.0;
    expect_identical<L>(driver, negative, 500, false);
    std::vector<double> nan = path;
    nan[where] = std::numeric_limits<double>::quiet_NaN();
    expect_identical<L>(driver, nan, 500, where == 499);
    std::vector<double> inf = path;
    inf[where] = std::numeric_limits<double>::infinity();
    expect_identical<L>(driver, inf, 500, where == 499);
  }
}

// Series for the speculative variance chains: random lengths up to 40000,
// every variance weight from none to almost one, and shapes that make the
// chains' guesses converge slowly or not at all: bursts of huge squares, runs
// of zeros, a constant series, the smallest constant.
std::vector<double> shaped_squares(std::size_t length, int shape, std::uint64_t seed) {
  std::vector<double> squares = simulated_squares(length, 1.0, seed);
  Random random{seed ^ 0x5bd1e995};
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random.next() % n); };
  switch (shape) {
    case 1:  // bursts
      for (std::size_t i = 0; i < length; i += 1 + below(700))
        for (std::size_t k = i; k < std::min(length, i + 20); ++k) squares[k] *= 1e12;
      break;
    case 2:  // runs of zeros
      for (std::size_t i = 0; i < length; i += 1 + below(500))
        for (std::size_t k = i, end = std::min(length, i + 1 + below(300)); k < end; ++k)
          squares[k] = 0.0;
      break;
    case 3:  // constant
      std::fill(squares.begin(), squares.end(), 2.25);
      break;
  }
  return squares;
}

// Where the chains do not speculate, the exact chain runs beside the terms in
// stretches of 256 steps.
std::uint64_t exact_stretches_for(std::int32_t count) { return (count - 1 + 255) / 256; }

TYPED_TEST(LikelihoodIdentity, SpeculativeChainsOverManySeries) {
  using L = TypeParam;
  const double variance_weights[] = {0.0, 1e-6, 0.01, 0.1, 0.3, 0.5, 0.7,
                                     0.8, 0.9, 0.95, 0.965, 0.99, 0.999999};
  Random random{2026};
  for (int series = 0; series < 240; ++series) {
    const std::int32_t length =
        series % 12 == 0 ? 40000 : 2 + static_cast<std::int32_t>(random.next() % 40000);
    const int shape = series % 4;
    const double vw = variance_weights[series % std::size(variance_weights)];
    const double constant = series % 5 == 0 ? DBL_MIN : 0.05 * random.uniform() + 1e-9;
    const double sw = (1.0 - vw) * random.uniform();
    const std::vector<double> values = shaped_squares(length, shape, 100 + series);
    SCOPED_TRACE(::testing::Message() << "series " << series << " length " << length << " shape "
                                      << shape << " vw " << vw << " c " << constant);
    const Parameters p{constant, sw, vw, 10.0 * random.uniform()};
    const LikelihoodRun run = expect_identical<L>(p, values, length, true);
    // Where the recursion contracts fast enough, the chains must speculate
    // (at weight 0.9 too, in a series long enough for 16 warm-ups of 400
    // steps); where the chains' warm-ups would cost more than the exact
    // chain, none may: speculating there is work that cannot pay (at 0.99,
    // 16 warm-ups of 4144 steps in 10000 or fewer; at 0.999999 in any), and
    // the exact chain must run beside the terms instead.
    if (!kernel_on_lanes<L>()) continue;
    if ((vw <= 0.5 && length >= 1000) || (vw <= 0.9 && length >= 10000)) {
      EXPECT_GT(run.chunks_checked, 0u);
      EXPECT_EQ(run.exact_stretches, 0u);
    }
    if (vw > 0.999 || (vw >= 0.99 && length <= 10000)) {
      EXPECT_EQ(run.chunks_checked, 0u);
      EXPECT_EQ(run.exact_stretches, exact_stretches_for(length));
    }
  }
}

// Guesses spoiled (every speculative chain starts from a NaN): every check
// must fail, every chunk be recomputed, and the result keep its bits.  Left
// alone on such series the chains converge within their warm-up at the
// lower weights, so every check passes there (a check of the wrong step
// would fail and recompute); at the higher ones a chain may still be an
// ulp off after its warm-up, now and then, and its chunk is recomputed.  The
// lengths give one stretch, two of which the last is shorter, and three;
// at weights 0.9 and 0.95 the chunks are shorter than the warm-up, whose
// guesses then land in several chunks before their own.
//
// The chains speculate at weights up to 0.5 always and at 0.9 from 10000
// steps; the vector lanes, whose work bound lets the warm-ups of their
// chains reach 0.4 of a stretch (16 chains that may do 7 times a stretch's
// work, 8 chains on 32-bit x86 that may do 3.8; the scalar lanes' 8 chains
// 1.5, 0.07), at 0.9 and 0.95 in the shorter series too, and at 0.985 from
// 10000 steps.  Elsewhere the exact chain runs.
TYPED_TEST(LikelihoodIdentity, FailedChecksRecomputeEveryChunk) {
  using L = TypeParam;
  for (const std::int32_t length : {2049, 5000, 10000, 17000, 33000}) {
    for (const double vw : {0.0, 0.01, 0.3, 0.5, 0.9, 0.95, 0.985}) {
      const std::vector<double> values = simulated_squares(length, 1.0, 77 + length);
      const Parameters p{0.001, 0.85, vw, 1.0};
      SCOPED_TRACE(::testing::Message() << "length " << length << " vw " << vw);
      const double expected = likelihood_plain(p.constant_term, p.shock_weight, p.variance_weight,
                                               p.start_variance, values.data(), length);
      // chains (w + chunk) <= max_chain_work n, chunk = (n - w) / chains.
      constexpr double largest_warm_up_share = (L::max_chain_work - 1.0) / (L::chains - 1);
      const bool speculates =
          kernel_on_lanes<L>() &&
          (vw <= 0.5 || (vw <= 0.9 && length >= 10000) ||
           (largest_warm_up_share > 0.39 && (vw <= 0.95 || length >= 10000)));
      const LikelihoodRun spoiled = run_on<L>(p, values, length, true);
      EXPECT_EQ(bits(spoiled.value), bits(expected));
      if (speculates) {
        EXPECT_GT(spoiled.chunks_checked, 0u);
        EXPECT_EQ(spoiled.chunks_recomputed, spoiled.chunks_checked);
      } else {
        EXPECT_EQ(spoiled.chunks_checked, 0u);
        EXPECT_EQ(spoiled.exact_stretches, kernel_on_lanes<L>() ? exact_stretches_for(length) : 0u);
      }
      const LikelihoodRun natural = run_on<L>(p, values, length);
      EXPECT_EQ(natural.chunks_checked, spoiled.chunks_checked);
      EXPECT_EQ(bits(natural.value), bits(expected));
      if (vw <= 0.5) EXPECT_EQ(natural.chunks_recomputed, 0u);
    }
  }
}

// The buffer of h holds one stretch of at most 16384 steps.  A series of up
// to 16384 steps is one stretch, a longer one equal stretches in whole
// 64-step blocks: these counts (steps = count - 1) give the longest single
// stretch and one step either side, and two or three stretches of exactly
// 16384 steps each, or of 16384 and one step less, so that a stretch
// rounded up one block too far would write past the buffer.  The chains
// must speculate here: that is the path that fills the buffer.
TYPED_TEST(LikelihoodIdentity, StretchBoundaries) {
  using L = TypeParam;
  for (const std::int32_t count : {16384, 16385, 16386, 32768, 32769, 49152, 49153}) {
    for (const double vw : {0.01, 0.9}) {
      SCOPED_TRACE(::testing::Message() << "count " << count << " vw " << vw);
      const LikelihoodRun run = expect_identical<L>(
          {0.001, 0.85, vw, 1.0}, simulated_squares(count, 1.0, 300 + count), count, true);
      if (kernel_on_lanes<L>()) EXPECT_GT(run.chunks_checked, 0u);
    }
  }
}

TEST(LikelihoodIdentity, RepeatedCallsAgree) {
  const std::vector<double> path = simulated_squares(10000, 1.0, 11);
  const double first = likelihood(0.001, 0.85, 0.01, 1.0, path.data(), 10000);
  EXPECT_EQ(bits(likelihood(0.001, 0.85, 0.01, 1.0, path.data(), 10000)), bits(first));
}

}  // namespace
