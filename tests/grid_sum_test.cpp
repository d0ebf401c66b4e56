// The grid sum must give the plain in-order loop's double, bit for bit, on
// every series, with every lane type: above all where the grid's conditions
// are only just met or only just missed.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "built_lane_types.h"
#include "grid_sum.h"
#include "simd_lanes.h"
#include "splitmix64.h"

namespace {

// The reference: the plain loop, written here apart from the code under test.
double plain_sum(double s, const std::vector<double>& x) {
  for (const double v : x) s = s + v;
  return s;
}

struct Series {
  double start;
  std::vector<double> terms;
};

// The spacing of the doubles in the binade of x (x normal).
double ulp_of(double x) {
  return std::ldexp(1.0, std::ilogb(x) - 52);
}

// A family of adversarial series: each call gives one, from the generator.
struct Family {
  const char* name;
  std::function<Series(Random&)> make;
};

std::size_t length(Random& random) { return 1 + random.next() % 1500; }
int below(Random& random, int n) { return static_cast<int>(random.next() % n); }
double sign(Random& random, double p_positive) {
  return random.uniform() < p_positive ? 1.0 : -1.0;
}
// A power of two from 2^lo to 2^hi.
double power(Random& random, int lo, int hi) {
  return std::ldexp(1.0, lo + below(random, hi - lo + 1));
}

const Family families[] = {
    // Ordinary sums: steady growth over many binades from 0, at any scale.
    {"steady growth",
     [](Random& random) {
       Series s{0.0, std::vector<double>(length(random))};
       const double scale = power(random, -40, 40);
       for (double& v : s.terms) v = scale * (0.5 + random.uniform());
       return s;
     }},
    // A drifting random walk that crosses zero, so that the sum changes sign.
    {"sign changes",
     [](Random& random) {
       Series s{0.0, std::vector<double>(length(random))};
       const double scale = power(random, -20, 20);
       s.start = scale * 100.0 * (random.uniform() - 0.5);
       const double drift = -s.start / static_cast<double>(s.terms.size()) * 2.0;
       for (double& v : s.terms) v = drift + scale * (random.uniform() - 0.5);
       return s;
     }},
    // Terms that are ties at the running sum's half ulp (odd multiples of
    // u/2), among odd multiples of u/16, from a sum in the binade.
    {"ties at the half ulp",
     [](Random& random) {
       const double e = power(random, -30, 30);
       const double u = ulp_of(e);
       Series s{sign(random, 0.5) * (e + u * static_cast<double>(random.next() % (1ull << 51))),
                std::vector<double>(length(random))};
       const int tie_every = 1 + below(random, 300);
       for (double& v : s.terms)
         v = below(random, tie_every) == 0 ? (2.0 * (below(random, 41) - 20) + 1.0) * 0.5 * u
                                           : (2.0 * (below(random, 801) - 400) + 1.0) * u / 16;
       return s;
     }},
    // A sum hovering at a power of two, starting a few ulps above or below
    // it, with terms between u/4 and u/2 (u: the spacing above) of either
    // sign, pushed toward it or away or neither.
    {"hovering at a power of two",
     [](Random& random) {
       const double e = power(random, -30, 30);
       const double u = ulp_of(e);
       const double offset = u * (below(random, 9) - 4) * (below(random, 2) ? 1.0 : 0.5);
       const double toward = sign(random, 0.5);
       Series s{toward * (e + offset), std::vector<double>(length(random))};
       const double p_positive = 0.5 * below(random, 3);
       for (double& v : s.terms)
         v = sign(random, p_positive) * u * (0.25 + 0.25 * random.uniform());
       return s;
     }},
    // Creeping onto a power of two from below (terms in (u/4, u/2), which
    // round up to the spacing below) or from above (terms in (-u, -u/4)).
    {"creeping onto a power of two",
     [](Random& random) {
       const double e = power(random, -30, 30);
       const double u = ulp_of(e);
       const bool from_below = below(random, 2) == 0;
       const double distance = u * (1 + below(random, 200));
       Series s{from_below ? e - distance : e + distance, std::vector<double>(length(random))};
       for (double& v : s.terms)
         v = from_below ? u * (0.25 + 0.25 * random.uniform())
                        : -u * (0.25 + 0.75 * random.uniform());
       return s;
     }},
    // Sums near zero: terms that cancel exactly, and tiny ones, subnormals
    // among them.
    {"near zero",
     [](Random& random) {
       Series s{0.0, std::vector<double>(length(random))};
       const double scale = power(random, -1074, -900);
       for (std::size_t i = 0; i < s.terms.size(); ++i)
         s.terms[i] = (i % 2 && below(random, 4)) ? -s.terms[i - 1]
                                                   : scale * (random.uniform() - 0.3);
       return s;
     }},
    // Huge terms, up to overflow, and huge beside tiny.
    {"huge and tiny",
     [](Random& random) {
       Series s{0.0, std::vector<double>(length(random))};
       const double scale = power(random, 990, 1023);
       for (double& v : s.terms)
         v = below(random, 8) == 0 ? 1e-300 * random.uniform() : scale * (random.uniform() - 0.1);
       return s;
     }},
    // NaN and infinities of both signs among ordinary terms.  The NaN is
    // the one the arithmetic makes (as inf + -inf does): with two payloads,
    // which one a sum keeps depends on its operands' order, which the
    // compiler may swap.
    {"NaN and infinity",
     [](Random& random) {
       Series s{0.0, std::vector<double>(length(random))};
       for (double& v : s.terms) v = 1.0 + random.uniform();
       volatile double zero = 0.0;
       const double specials[] = {zero / zero,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()};
       for (int k = below(random, 3); k >= 0; --k)
         s.terms[random.next() % s.terms.size()] = specials[below(random, 3)];
       if (below(random, 4) == 0) s.start = specials[below(random, 3)];
       return s;
     }},
};

template <class L>
class GridSum : public ::testing::Test {};
TYPED_TEST_SUITE(GridSum, BuiltLaneTypes);

// Each family's first mismatch is reported, then the next family is tried.
TYPED_TEST(GridSum, AdversarialSeriesGiveThePlainLoopsBits) {
  for (const Family& family : families) {
    Random random{0x6A09E667F3BCC908u};
    std::int64_t grid_steps = 0;
    for (int series = 0; series < 400; ++series) {
      const Series s = family.make(random);
      const grid_sum::Sum got = grid_sum::grid_sum<TypeParam>(
          s.start, s.terms.data(), static_cast<std::int64_t>(s.terms.size()));
      const double expected = plain_sum(s.start, s.terms);
      if (std::bit_cast<std::uint64_t>(got.value) != std::bit_cast<std::uint64_t>(expected)) {
        ADD_FAILURE() << family.name << ", series " << series << ": " << std::hexfloat
                      << got.value << " in place of " << expected;
        break;
      }
      grid_steps += got.grid_steps;
    }
    // Blocks must go on the grid in every family: a sum that never left the
    // in-order loop would pass the comparison untested.
    EXPECT_GT(grid_steps, 0) << family.name;
  }
}

// A term below -E/2 in a block that could otherwise go on the grid: from
// s = 1.75 (E = 1, u = 2^-52), x = -0.625 + u/2 is exact in the binade
// below, so (1.5 + x) - 1.5 is x itself, off the grid of u, and no tie
// shows; in order, 1.125 + u/2 rounds to even (1.125), and then + u gives
// 1.125 + u, where one rounding of the whole gives 1.125 + 2u.  The term
// bound |x| <= E/2 must send the block to the in-order loop.
TYPED_TEST(GridSum, TermsBeyondHalfTheBinadeAreNotOnItsGrid) {
  std::vector<double> terms(grid_sum::block_steps, 0.0);
  terms[10] = -0.625 + 0x1p-53;
  terms[20] = 0x1p-52;
  const grid_sum::Sum got =
      grid_sum::grid_sum<TypeParam>(1.75, terms.data(), grid_sum::block_steps);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(got.value),
            std::bit_cast<std::uint64_t>(plain_sum(1.75, terms)))
      << std::hexfloat << got.value;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(plain_sum(1.75, terms)),
            std::bit_cast<std::uint64_t>(1.125 + 0x1p-52));
}

// On an ordinary sum nearly every block goes on the grid: all but the first
// from zero, those that cross a binade and those with a tie.
TYPED_TEST(GridSum, OrdinarySumsMostlyOnTheGrid) {
  Random random{7};
  std::vector<double> terms(10000);
  for (double& v : terms) v = 2.0 * random.uniform() - 0.3;
  const grid_sum::Sum got = grid_sum::grid_sum<TypeParam>(0.0, terms.data(), 10000);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(got.value),
            std::bit_cast<std::uint64_t>(plain_sum(0.0, terms)));
  EXPECT_GT(got.grid_steps, 8000);
}

}  // namespace
