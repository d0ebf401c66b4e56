#pragma once
// Backtests of a walk's forecasts: the value at risk's violations against
// their expected count (Kupiec's unconditional coverage, Christoffersen's
// independence and conditional coverage), and the variance forecast's
// losses against the squared realised return.
#include <cstddef>
#include <vector>

struct LikelihoodRatio {
  double statistic = 0.0;  // -2 ln of the likelihood ratio
  double p_value = 0.0;    // under chi-squared with the test's degrees of freedom
};

struct CoverageBacktest {
  std::size_t dates = 0;
  std::size_t violations = 0;
  double expected = 0.0;                 // dates * level
  LikelihoodRatio kupiec;                // 1 degree of freedom
  LikelihoodRatio independence;          // 1 degree of freedom
  LikelihoodRatio conditional_coverage;  // kupiec + independence, 2 degrees of freedom
};

// violations[i]: whether date i's return fell below its value at risk, the
// dates in order.
CoverageBacktest coverage_backtest(const std::vector<bool>& violations, double level);

struct ForecastLoss {
  std::size_t dates = 0;
  double qlike = 0.0;  // mean of y^2/h - ln(y^2/h) - 1
  double mse = 0.0;    // mean of (y^2 - h)^2
};

// realised[i]: the return y of date i, variance[i] its forecast h.
ForecastLoss forecast_loss(const std::vector<double>& realised, const std::vector<double>& variance);
