// The normal quantile, the Gaussian value at risk and shortfall against
// mpmath (reference/risk_cases.py), and the filtered historical
// simulation's quantile and shortfall by their definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "risk_cases_file.h"
#include "splitmix64.h"
#include "tail_risk.h"

namespace {

double relative_error(double got, double want) {
  return want == 0.0 ? std::fabs(got) : std::fabs(got - want) / std::fabs(want);
}

TEST(NormalQuantile, WithinOnePartIn1e15OfMpmath) {
  double worst = 0.0, worst_at = 0.0;
  int below_half = 0;
  for (const RiskCaseFields& f : risk_cases("quantile")) {
    const double p = double_from_bits_text(f[1]);
    const double e = relative_error(normal_quantile(p), decimal_field(f[2]));
    if (e > worst) worst = e, worst_at = p;
    below_half += p < 1e-200;
  }
  EXPECT_LE(worst, 1e-15) << "at p = " << worst_at;
  EXPECT_GT(below_half, 100);  // the far tail is covered
}

TEST(NormalQuantile, SymmetricBitForBit) {
  Random random{17};
  for (int i = 0; i < 100000; ++i) {
    // Multiples of 2^-53 in (0, 1), whose complements are exact.
    const double p = static_cast<double>(random.next() >> 11 | 1) * 0x1p-53;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(normal_quantile(1.0 - p)),
              std::bit_cast<std::uint64_t>(-normal_quantile(p)))
        << p;
  }
  EXPECT_EQ(normal_quantile(0.5), 0.0);
}

TEST(NormalQuantile, EndsAndOutsideTheDomain) {
  EXPECT_EQ(normal_quantile(0.0), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(normal_quantile(1.0), std::numeric_limits<double>::infinity());
  for (double p : {-0.1, 1.5, std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::infinity()})
    EXPECT_TRUE(std::isnan(normal_quantile(p))) << p;
  EXPECT_LT(normal_quantile(DBL_MIN), -37.5);  // finite at the least normal double
}

// The shortfall carries z's error times z^2 through exp(-z^2 / 2): 5e-15
// at the levels users take (z^2 < 11), more at 1e-4 and 1e-6.
TEST(GaussianTailRisk, ValueAtRiskAndShortfallAgainstMpmath) {
  for (const RiskCaseFields& f : risk_cases("gaussian")) {
    const double h = double_from_bits_text(f[1]), p = double_from_bits_text(f[2]);
    SCOPED_TRACE("h = " + std::to_string(h) + ", p = " + std::to_string(p));
    const TailRisk r = gaussian_tail_risk(h, p);
    const double want_var = decimal_field(f[3]), want_es = decimal_field(f[4]);
    EXPECT_LE(relative_error(r.value_at_risk, want_var), 2e-15);
    EXPECT_LE(relative_error(r.expected_shortfall, want_es), p >= 1e-3 ? 5e-15 : 2e-14);
  }
}

TEST(GaussianTailRisk, LevelsOutsideTheDomainAreNan) {
  for (double p : {0.0, -0.01, 0.5000000000000001, 0.9, std::numeric_limits<double>::quiet_NaN()}) {
    const TailRisk r = gaussian_tail_risk(1.0, p);
    EXPECT_TRUE(std::isnan(r.value_at_risk) && std::isnan(r.expected_shortfall)) << p;
  }
}

// Residuals 1 .. m in a shuffled order, so the k-th smallest is k.
std::vector<double> shuffled_ranks(int m, std::uint64_t seed) {
  std::vector<double> r(static_cast<std::size_t>(m));
  std::iota(r.begin(), r.end(), 1.0);
  Random random{seed};
  for (std::size_t i = r.size(); i > 1; --i) std::swap(r[i - 1], r[random.next() % i]);
  return r;
}

// k = ceil(p m) for the decimal level: a table of levels as users write
// them and counts where the double product p * m rounds above a whole
// number (0.07 * 100 = 7.000000000000001).
TEST(FilteredTailRisk, QuantileIsTheCeilOfPmThSmallest) {
  struct Level {
    double p;
    int numerator, denominator;  // p = numerator / denominator
  };
  const Level levels[] = {{0.001, 1, 1000}, {0.01, 1, 100}, {0.025, 1, 40}, {0.05, 1, 20},
                          {0.07, 7, 100},   {0.1, 1, 10},   {0.3, 3, 10},   {0.5, 1, 2}};
  for (const Level& level : levels)
    for (int m : {1, 2, 3, 7, 99, 100, 101, 200, 999, 1000, 1001, 4000}) {
      const std::vector<double> residuals = shuffled_ranks(m, static_cast<std::uint64_t>(m));
      const long long exact =
          (static_cast<long long>(level.numerator) * m + level.denominator - 1) / level.denominator;
      const double k = static_cast<double>(std::max(1LL, exact));
      const TailRisk r = filtered_tail_risk(4.0, residuals, level.p);
      EXPECT_EQ(r.value_at_risk, 2.0 * k) << "p = " << level.p << ", m = " << m;
      // Twice the mean of 1 .. k, exact in doubles.
      EXPECT_EQ(r.expected_shortfall, k + 1.0) << "p = " << level.p << ", m = " << m;
    }
}

// Mixed magnitudes make the sum depend on its order; the shortfall's bits
// must not depend on how the residuals arrive.
TEST(FilteredTailRisk, BitsDoNotDependOnTheResidualsOrder) {
  Random random{5};
  std::vector<double> residuals(1000);
  for (double& z : residuals)
    z = random.shock() * std::exp2(std::floor(random.uniform() * 40.0 - 20.0));
  const std::vector<double> levels{0.01, 0.05, 0.2};
  const std::vector<LevelRisk> first = tail_risks(2.0, residuals, levels);
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    std::vector<double> shuffled = residuals;
    Random shuffle{seed};
    for (std::size_t i = shuffled.size(); i > 1; --i)
      std::swap(shuffled[i - 1], shuffled[shuffle.next() % i]);
    const std::vector<LevelRisk> again = tail_risks(2.0, shuffled, levels);
    for (std::size_t i = 0; i < levels.size(); ++i) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(again[i].filtered.value_at_risk),
                std::bit_cast<std::uint64_t>(first[i].filtered.value_at_risk));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(again[i].filtered.expected_shortfall),
                std::bit_cast<std::uint64_t>(first[i].filtered.expected_shortfall));
    }
  }
  // The k-th smallest, and the mean of the k smallest summed from the
  // smallest up, against the sorted residuals (k = 10, 50, 200).
  std::vector<double> sorted = residuals;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const auto k = static_cast<std::size_t>(std::lround(levels[i] * 1000.0));
    double sum = 0.0;
    for (std::size_t j = 0; j < k; ++j) sum = sum + sorted[j];
    EXPECT_EQ(first[i].filtered.value_at_risk, std::sqrt(2.0) * sorted[k - 1]);
    EXPECT_EQ(first[i].filtered.expected_shortfall,
              std::sqrt(2.0) * (sum / static_cast<double>(k)));
  }
}

// tail_risks gives, level by level, what the single calls give, with the
// levels in any order and one of them invalid.
TEST(TailRisks, EachLevelAsTheSingleCalls) {
  Random random{9};
  std::vector<double> residuals(1237);
  for (double& z : residuals) z = random.shock();
  const std::vector<double> levels{0.05, 0.01, 0.7, 0.001, 0.5};
  const std::vector<LevelRisk> all = tail_risks(0.3, residuals, levels);
  ASSERT_EQ(all.size(), levels.size());
  const auto same = [](double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
           (std::isnan(a) && std::isnan(b));
  };
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const TailRisk g = gaussian_tail_risk(0.3, levels[i]);
    const TailRisk f = filtered_tail_risk(0.3, residuals, levels[i]);
    EXPECT_TRUE(same(all[i].gaussian.value_at_risk, g.value_at_risk)) << levels[i];
    EXPECT_TRUE(same(all[i].gaussian.expected_shortfall, g.expected_shortfall)) << levels[i];
    EXPECT_TRUE(same(all[i].filtered.value_at_risk, f.value_at_risk)) << levels[i];
    EXPECT_TRUE(same(all[i].filtered.expected_shortfall, f.expected_shortfall)) << levels[i];
  }
  EXPECT_TRUE(std::isnan(all[2].filtered.value_at_risk));  // 0.7 is outside (0, 0.5]
  // The shortfall lies at or below the value at risk, both ways.
  for (const LevelRisk& r : all)
    if (!std::isnan(r.filtered.value_at_risk)) {
      EXPECT_LE(r.filtered.expected_shortfall, r.filtered.value_at_risk);
      EXPECT_LT(r.gaussian.expected_shortfall, r.gaussian.value_at_risk);
    }
}

TEST(FilteredTailRisk, NoResidualOrANanGivesNan) {
  const std::vector<std::vector<double>> inputs{
      {}, {0.5, std::numeric_limits<double>::quiet_NaN(), -1.0}};
  for (const std::vector<double>& residuals : inputs) {
    const std::vector<LevelRisk> r = tail_risks(1.0, residuals, {0.01, 0.05});
    for (const LevelRisk& level : r) {
      EXPECT_TRUE(std::isnan(level.filtered.value_at_risk));
      EXPECT_TRUE(std::isnan(level.filtered.expected_shortfall));
      EXPECT_FALSE(std::isnan(level.gaussian.value_at_risk));
    }
  }
  // One residual is every level's quantile and shortfall.
  const TailRisk one = filtered_tail_risk(9.0, {-1.5}, 0.01);
  EXPECT_EQ(one.value_at_risk, -4.5);
  EXPECT_EQ(one.expected_shortfall, -4.5);
}

}  // namespace

namespace {

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

void expect_as_alone(const std::vector<LevelRisk>& rolling, double variance,
                     const std::vector<double>& residuals, const std::vector<double>& levels) {
  const std::vector<LevelRisk> alone = tail_risks(variance, residuals, levels);
  ASSERT_EQ(rolling.size(), alone.size());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    SCOPED_TRACE(levels[i]);
    EXPECT_TRUE(same_bits(rolling[i].gaussian.value_at_risk, alone[i].gaussian.value_at_risk));
    EXPECT_TRUE(same_bits(rolling[i].gaussian.expected_shortfall,
                          alone[i].gaussian.expected_shortfall));
    EXPECT_TRUE(same_bits(rolling[i].filtered.value_at_risk, alone[i].filtered.value_at_risk))
        << rolling[i].filtered.value_at_risk << " against " << alone[i].filtered.value_at_risk;
    EXPECT_TRUE(same_bits(rolling[i].filtered.expected_shortfall,
                          alone[i].filtered.expected_shortfall));
  }
}

}  // namespace

// The bound carried from a window to the next: a window of ranks (distinct,
// or tied three by three) sets it, and the next, the ranks moved up by 0 to
// 24, has as many as the deepest tail and more at or below it, or fewer by
// one and more, so that it is either selected from what was gathered or
// from the whole window.
TEST(RollingTailRisks, AWindowMovedAgainstTheBoundAsTailRisksAlone) {
  const std::vector<double> levels{0.01, 0.05};
  for (const double tied : {1.0, 3.0}) {
    std::vector<double> ranks = shuffled_ranks(1000, 3);
    for (double& r : ranks) r = std::floor(r / tied);
    for (int shift = 0; shift <= 24; ++shift) {
      SCOPED_TRACE("tied by " + std::to_string(tied) + ", moved up by " + std::to_string(shift));
      RollingTailRisks rolling(levels);
      std::vector<LevelRisk> out;
      rolling.compute(2.0, ranks.data(), ranks.size(), 1, out);
      expect_as_alone(out, 2.0, ranks, levels);
      std::vector<double> moved = ranks;
      for (double& r : moved) r += shift;
      rolling.compute(3.0, moved.data(), moved.size(), 1, out);
      expect_as_alone(out, 3.0, moved, levels);
    }
  }
}

// A walk's run of windows: residuals of varying counts and scales, fat
// tails, a window holding a NaN (and the next without one), a level outside
// (0, 0.5], residuals read at strides of 1 to 3 (a lane's among others);
// every result as the call on that window alone.
TEST(RollingTailRisks, ARunOfWindowsAsTailRisksAlone) {
  const std::vector<double> levels{0.05, 0.7, 0.01, 0.2};
  RollingTailRisks rolling(levels);
  std::vector<LevelRisk> out;
  Random random{11};
  for (int window = 0; window < 60; ++window) {
    SCOPED_TRACE(window);
    const std::size_t m = 1 + random.next() % 1500;
    const double scale = std::exp2(std::floor(random.uniform() * 6.0 - 3.0));
    std::vector<double> residuals(m);
    for (double& z : residuals) z = scale * random.fat_tailed_shock();
    if (window % 17 == 5) residuals[random.next() % m] = std::numeric_limits<double>::quiet_NaN();
    const double variance = 0.5 + random.uniform();
    const std::size_t stride = 1 + static_cast<std::size_t>(window) % 3;
    std::vector<double> strided(m * stride, -1e300);  // the other lanes' deepest
    for (std::size_t i = 0; i < m; ++i) strided[i * stride] = residuals[i];
    rolling.compute(variance, strided.data(), m, stride, out);
    expect_as_alone(out, variance, residuals, levels);
  }
}
