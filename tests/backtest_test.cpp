// The coverage backtests and the forecast losses against the mpmath and
// scipy computation of reference/risk_cases.py, within 1e-12, on sequences
// of known counts (among them no violation, every date one, no two in a
// row, no date and a single date).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "backtest.h"
#include "risk_cases_file.h"

namespace {

// A p value within 1e-12 relative; one below the least normal double, which
// the process may flush, needs only to be below it too.
void expect_p_value(double got, double want, const std::string& what) {
  if (std::isnan(want))
    EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
  else if (want < DBL_MIN)
    EXPECT_LT(got, DBL_MIN) << what;
  else
    EXPECT_NEAR(got, want, 1e-12 * want) << what;
}

TEST(CoverageBacktest, AgainstMpmathAndScipy) {
  for (const RiskCaseFields& f : risk_cases("coverage")) {
    SCOPED_TRACE(f[1]);
    const double level = double_from_bits_text(f[2]);
    std::vector<bool> violations;
    if (f[3] != "-")
      for (char c : f[3]) violations.push_back(c == '1');
    const CoverageBacktest b = coverage_backtest(violations, level);
    EXPECT_EQ(b.dates, violations.size());
    EXPECT_EQ(b.violations, std::stoul(f[4]));
    EXPECT_EQ(b.expected, decimal_field(f[5]));
    const LikelihoodRatio* tests[] = {&b.kupiec, &b.independence, &b.conditional_coverage};
    const char* names[] = {"kupiec", "independence", "conditional coverage"};
    for (int i = 0; i < 3; ++i) {
      expect_close(tests[i]->statistic, decimal_field(f[6 + 2 * i]), 1e-12, names[i]);
      EXPECT_FALSE(tests[i]->statistic < 0.0) << names[i];
      expect_p_value(tests[i]->p_value, decimal_field(f[7 + 2 * i]), names[i]);
    }
  }
}

TEST(CoverageBacktest, LevelOutsideZeroOneHasNoStatistic) {
  for (double level : {0.0, 1.0, -0.5, std::numeric_limits<double>::quiet_NaN()}) {
    const CoverageBacktest b = coverage_backtest({false, true, false, false}, level);
    EXPECT_EQ(b.violations, 1u);
    EXPECT_TRUE(std::isnan(b.kupiec.statistic) && std::isnan(b.kupiec.p_value)) << level;
    EXPECT_TRUE(std::isnan(b.independence.statistic)) << level;
    EXPECT_TRUE(std::isnan(b.conditional_coverage.p_value)) << level;
  }
}

TEST(ForecastLoss, AgainstMpmath) {
  for (const RiskCaseFields& f : risk_cases("loss")) {
    SCOPED_TRACE(f[1]);
    const std::size_t n = std::stoul(f[2]);
    std::vector<double> y(n), h(n);
    for (std::size_t i = 0; i < n; ++i) {
      y[i] = double_from_bits_text(f[3 + i]);
      h[i] = double_from_bits_text(f[3 + n + i]);
    }
    const ForecastLoss loss = forecast_loss(y, h);
    EXPECT_EQ(loss.dates, n);
    EXPECT_EQ(loss.zero_ratios, std::stoul(f[3 + 2 * n]));
    expect_close(loss.qlike, decimal_field(f[4 + 2 * n]), 1e-12, "qlike");
    expect_close(loss.mse, decimal_field(f[5 + 2 * n]), 1e-12, "mse");
  }
}

TEST(ForecastLoss, ZeroRatiosLeftOutAndCountedNeverInfinite) {
  // A return whose square flushes or whose ratio underflows counts as zero
  // where the process flushes; a zero return does everywhere.
  const ForecastLoss loss = forecast_loss({0.0, 2.0, -0.0}, {1.0, 4.0, 1e-300});
  EXPECT_EQ(loss.zero_ratios, 2u);
  EXPECT_EQ(loss.qlike, 0.0);      // the one scored date's y^2 equals its forecast
  EXPECT_EQ(loss.mse, 1.0 / 3.0);  // (0 - 1)^2 + 0 + (1e-300)^2, which underflows
  const ForecastLoss none = forecast_loss({}, {});
  EXPECT_EQ(none.dates, 0u);
  EXPECT_TRUE(std::isnan(none.qlike) && std::isnan(none.mse));
  const ForecastLoss mismatched = forecast_loss({1.0, 2.0}, {1.0});
  EXPECT_TRUE(std::isnan(mismatched.qlike) && std::isnan(mismatched.mse));
}

}  // namespace
