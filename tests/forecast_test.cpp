// The variance forecast against the mean of simulated GARCH paths, and the
// recursions' ends: no value, one value, a horizon of one and of none, and
// the fit's own start variance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "conditional_variances.h"
#include "garch_fit.h"
#include "splitmix64.h"
#include "variance_forecast.h"
#include "vvar.h"

namespace {

// 100000 paths of the process from h_n, each y = sqrt(h) z with the tests'
// unit-variance shocks: the mean of y^2 at each step k must lie within four
// standard errors of the forecast h_(n+k), which is E[y^2] there.  Started
// at four times the long-run variance, the forecast falls by about a
// sixteenth of its value over the first steps, far more than the standard
// error, so a path one step off shows.
TEST(VarianceForecast, WithinTheErrorOfTheMeanOfSimulatedPaths) {
  const Garch11Parameters p{0.05, 0.12, 0.83};
  const double long_run = p.omega / (1.0 - p.alpha - p.beta);
  const int horizon = 30, paths = 100000;
  const double next_variance = 4.0 * long_run;  // h_n
  const VarianceForecast f = forecast_variance(next_variance, p, horizon);
  std::vector<double> sum(horizon), sum_of_squares(horizon);
  Random random{20270104};
  for (int i = 0; i < paths; ++i) {
    double h = next_variance;
    for (int k = 0; k < horizon; ++k) {
      const double z = random.shock();
      const double y2 = h * z * z;
      sum[k] += y2;
      sum_of_squares[k] += y2 * y2;
      h = p.omega + p.alpha * y2 + p.beta * h;
    }
  }
  double total = 0.0;
  for (int k = 0; k < horizon; ++k) {
    const double mean = sum[k] / paths;
    const double variance = (sum_of_squares[k] / paths - mean * mean) * paths / (paths - 1.0);
    const double standard_error = std::sqrt(variance / paths);
    EXPECT_NEAR(mean, f.path[k], 4.0 * standard_error) << "step " << k;
    total += mean;
  }
  // The sum, the H-day return's variance, likewise (its terms are correlated,
  // so their errors are taken as adding up in full).
  double error_bound = 0.0;
  for (int k = 0; k < horizon; ++k)
    error_bound += std::sqrt((sum_of_squares[k] / paths - std::pow(sum[k] / paths, 2)) / paths);
  EXPECT_NEAR(total, f.sum, 4.0 * error_bound);
}

TEST(VarianceForecast, HorizonsOfOneAndNone) {
  const Garch11Parameters p{0.1, 0.2, 0.7};
  const VarianceForecast one = forecast_variance(2.5, p, 1);
  ASSERT_EQ(one.path.size(), 1u);
  EXPECT_EQ(one.path[0], 2.5);
  EXPECT_EQ(one.sum, 2.5);
  for (int horizon : {0, -3}) {
    const VarianceForecast none = forecast_variance(2.5, p, horizon);
    EXPECT_TRUE(none.path.empty());
    EXPECT_EQ(none.sum, 0.0);
  }
  // At the long-run variance the path stays within rounding of it.
  const double long_run = p.omega / (1.0 - p.alpha - p.beta);
  for (double h : forecast_variance(long_run, p, 50).path) EXPECT_NEAR(h, long_run, 1e-14);
}

TEST(ConditionalVariances, NoValueAndOneValue) {
  const Garch11Parameters p{0.1, 0.2, 0.7};
  const double y[] = {2.0};
  EXPECT_TRUE(conditional_variances(y, 0, p, 1.0).empty());
  EXPECT_TRUE(conditional_variances(y, -5, p, 1.0).empty());
  const std::vector<double> h = conditional_variances(y, 1, p, 1.0);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0], std::fma(4.0, 0.2, std::fma(1.0, 0.7, 0.1)));
  EXPECT_TRUE(standardized_residuals(y, 1, h).empty());
  EXPECT_TRUE(standardized_residuals(y, 0, {}).empty());
  const double two[] = {1.0, 3.0};
  EXPECT_TRUE(standardized_residuals(two, 2, {}).empty());  // too few variances
  EXPECT_EQ(standardized_residuals(two, 2, {4.0}), std::vector<double>{1.5});
}

// At a fit's estimate from its start variance (FitResult::start_variance,
// vvar(y)), h_t paired with y_t gives the fit's s, the kernel's sum of
// y_t^2 / h_t + ln h_t over t = 1 .. n-1 (added here in index order with
// the C library's log, so to within rounding, not bit for bit).
TEST(ConditionalVariances, AtAFitsEstimateGiveItsObjective) {
  Random random{3};
  std::vector<double> y;
  double h = 1.0;
  for (int t = 0; t < 3000; ++t) {
    const double v = std::sqrt(h) * random.shock();
    y.push_back(v);
    h = 0.1 + 0.1 * v * v + 0.8 * h;
  }
  const auto n = static_cast<std::int32_t>(y.size());
  const FitResult fit = fit_garch11(y.data(), n);
  ASSERT_TRUE(fit.converged) << fit.message;
  EXPECT_EQ(fit.start_variance, vvar(y.data(), static_cast<std::uint32_t>(n)));
  const std::vector<double> hs =
      conditional_variances(y.data(), n, fit.estimate, fit.start_variance);
  double s = 0.0;
  for (std::int32_t t = 1; t < n; ++t) {
    const double h_t = hs[static_cast<std::size_t>(t - 1)];
    s += y[t] * y[t] / h_t + std::log(h_t);
  }
  EXPECT_NEAR(s, fit.s, 1e-12 * std::fabs(fit.s));
}

}  // namespace
