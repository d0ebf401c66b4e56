// The vector logarithm must give the C library's log, bit for bit, for every
// double: checked on a broad sample, on inputs whose logarithm sits next to
// a rounding midpoint (so the fallback runs), and on the exceptional values.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "built_lane_types.h"
#include "fast_kernel_internals.h"
#include "splitmix64.h"
#include "vector_log.h"

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Counts the inputs whose log_array result differs from std::log; reports the
// first few.  Returns the fallback count through `fallbacks`.
std::size_t mismatches(const std::vector<double>& x, std::size_t& fallbacks) {
  std::vector<double> y(x.size());
  fallbacks = log_array(x.data(), y.data(), x.size());
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double expected = std::log(x[i]);
    if (bits(y[i]) != bits(expected)) {
      if (++wrong <= 5)
        ADD_FAILURE() << std::hexfloat << "log(" << x[i] << ") = " << expected
                      << ", vector log gave " << y[i];
    }
  }
  return wrong;
}

// n positive normal doubles with uniformly random bits: every exponent
// equally often.
std::vector<double> all_exponents(std::size_t n, std::uint64_t seed) {
  Random random{seed};
  std::vector<double> x(n);
  for (double& v : x) {
    std::uint64_t b;
    do b = random.next() >> 1; while ((b >> 52) == 0 || (b >> 52) == 0x7FF);
    v = std::bit_cast<double>(b);
  }
  return x;
}

// n doubles spread log-uniformly over [lo, hi).
std::vector<double> log_uniform(std::size_t n, double lo, double hi, std::uint64_t seed) {
  Random random{seed};
  std::vector<double> x(n);
  const double span = std::log(hi / lo);
  for (double& v : x)
    v = lo * std::exp(span * static_cast<double>(random.next() >> 11) * 0x1p-53);
  return x;
}

TEST(VectorLog, MatchesTheCLibraryOnTenMillionInputs) {
  std::size_t fallbacks = 0;
  EXPECT_EQ(mismatches(all_exponents(4'000'000, 1), fallbacks), 0u);
  EXPECT_EQ(mismatches(log_uniform(6'000'000, 1e-3, 1e6, 2), fallbacks), 0u);
  // Rough check of the fallback rate: about 2W of the inputs, W the far
  // window (1325/65536 for glibc's log, 152/65536 for the x87 one), which
  // nearly all of them take.
  EXPECT_GT(fallbacks, 6'000'000 * vector_log::log_far_window_ulps);
  EXPECT_LT(fallbacks, 6'000'000 * 3 * vector_log::log_far_window_ulps);
  // Next to 1, where log x is smallest: x = 1 + i 2^-52 and 1 - i 2^-53.
  std::vector<double> near_one;
  for (int i = 1; i <= 200'000; ++i) {
    near_one.push_back(1.0 + i * 0x1p-52);
    near_one.push_back(1.0 - i * 0x1p-53);
  }
  near_one.push_back(1.0);
  EXPECT_EQ(mismatches(near_one, fallbacks), 0u);
}

// x = RN(exp(m)) for m a midpoint between two doubles: |log x - m| is then at
// most 2^-53, which for |m| in [512, 708] is 2^-10 of m's ulp, inside the
// window of either C library (the x87 log's is 0.0023 ulp), so (nearly)
// every such x takes the fallback; exp(+-708) is still a normal double.
TEST(VectorLog, InputsNextToRoundingMidpointsTakeTheFallback) {
  Random random{3};
  std::vector<double> x;
  for (int i = 0; i < 200'000; ++i) {
    const double d = 512.0 + 196.0 * static_cast<double>(random.next() >> 11) * 0x1p-53;
    const long double midpoint =
        (static_cast<long double>(d) + std::nextafter(d, 1e300)) / 2;
    x.push_back(static_cast<double>(std::exp(midpoint)));
    x.push_back(static_cast<double>(std::exp(-midpoint)));
  }
  std::size_t fallbacks = 0;
  EXPECT_EQ(mismatches(x, fallbacks), 0u);
  EXPECT_GT(fallbacks, x.size() * 0.95);
}

// The rounding test's two windows: a sum hi + lo at d ulps from the midpoint
// between hi and its neighbour must be flagged where d is inside the window
// of its lane and trusted beyond it, the wide window where |hi| < 2^-4 and the
// far one from there on; d at 0.95 and 1.05 of each window, on either side of
// hi, every case in every lane in turn.
template <class L>
class RoundingTestOnLanes : public ::testing::Test {};
TYPED_TEST_SUITE(RoundingTestOnLanes, BuiltLaneTypes);

TYPED_TEST(RoundingTestOnLanes, TakesEachLanesWindow) {
  using L = TypeParam;
  constexpr int width = L::width;
  static_assert(1.05 * vector_log::log_far_window_ulps < 0.95 * vector_log::log_window_ulps);
  struct Case {
    double hi, lo;
    bool uncertain;
  };
  std::vector<Case> cases;
  for (double hi : {0x1.0000000000001p-4, -0x1.0000000000001p-4, 0x1.fffffffffffffp-5,
                    -0x1.fffffffffffffp-5, 0x1.8p-9, -0x1.8p-30, 5.5, -700.25}) {
    const bool near = std::fabs(hi) < vector_log::log_far_from;
    const double ulp = std::nextafter(hi, 1e300) - hi;
    for (double window : {vector_log::log_far_window_ulps, vector_log::log_window_ulps})
      for (double d : {0.95 * window, 1.05 * window})
        for (double side : {1.0, -1.0})
          cases.push_back({hi, side * (0.5 - d) * ulp,
                           d < (near ? vector_log::log_window_ulps : vector_log::log_far_window_ulps)});
  }
  for (std::size_t first = 0; first < cases.size(); ++first) {
    alignas(64) double hi[width], lo[width], y[width];
    for (int q = 0; q < width; ++q) {
      hi[q] = cases[(first + q) % cases.size()].hi;
      lo[q] = cases[(first + q) % cases.size()].lo;
    }
    unsigned uncertain = 0;
    L::store(y, vector_log::log_round<L>({L::load(hi), L::load(lo)}, uncertain));
    for (int q = 0; q < width; ++q) {
      const Case& c = cases[(first + q) % cases.size()];
      SCOPED_TRACE(::testing::Message() << "lane " << q << std::hexfloat << " hi = " << c.hi
                                        << " lo = " << c.lo);
      EXPECT_EQ(bits(y[q]), bits(c.hi));
      EXPECT_EQ((uncertain >> q) & 1u, c.uncertain ? 1u : 0u);
    }
  }
}

TEST(VectorLog, ExceptionalInputsTakeTheCLibrary) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> exceptional = {
      0.0,      -0.0,     DBL_TRUE_MIN, 0x1p-1060, 0x0.fffffffffffffp-1022, -DBL_TRUE_MIN,
      DBL_MIN,  DBL_MAX,  inf,          -inf,      nan,                    -nan,
      -1.0,     -DBL_MIN, -DBL_MAX,     1.0,       2.0,                    0.5};
  std::size_t fallbacks = 0;
  EXPECT_EQ(mismatches(exceptional, fallbacks), 0u);
  EXPECT_GE(fallbacks, 13u);  // every input but the five positive normal ones
}

// On request (--gtest_also_run_disabled_tests): 10^9 inputs, every exponent
// and the dense range, in chunks.
TEST(VectorLog, DISABLED_MatchesTheCLibraryOnABillionInputs) {
  constexpr std::size_t chunk = 10'000'000;
  std::size_t wrong = 0, fallbacks = 0, total = 0, chunk_fallbacks = 0;
  for (std::uint64_t c = 0; c < 100; ++c) {
    const std::vector<double> x = (c % 2 == 0) ? all_exponents(chunk, 1000 + c)
                                               : log_uniform(chunk, 1e-3, 1e6, 1000 + c);
    wrong += mismatches(x, chunk_fallbacks);
    fallbacks += chunk_fallbacks;
    total += x.size();
  }
  EXPECT_EQ(wrong, 0u);
  std::printf("%zu inputs, %zu mismatches, %zu fallbacks (%.3f %%)\n", total, wrong,
              fallbacks, 100.0 * fallbacks / total);
}

}  // namespace
