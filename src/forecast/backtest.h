#pragma once
// Backtests of a walk's forecasts: the value at risk's violations against
// their expected count (Kupiec's unconditional coverage, Christoffersen's
// independence and conditional coverage), and the variance forecast's
// losses against the squared realised return.
#include <cstddef>
#include <vector>

struct LikelihoodRatio {
  double statistic = 0.0;  // -2 ln of the likelihood ratio, >= 0
  double p_value = 0.0;    // under chi-squared with the test's degrees of freedom
};

// The statistics take 0 ln 0 = 0, so a count of 0 (no violation, every date
// a violation, no two in a row) gives a finite statistic, never a NaN:
// no violation gives Kupiec's -2 T ln(1 - p), every date -2 T ln p, and an
// independence statistic of 0 wherever one row of the transition table is
// empty.  NaN where a test has no data: every statistic and p value for no
// date or a level outside (0, 1), the independence and conditional coverage
// for a single date (no transition).
struct CoverageBacktest {
  std::size_t dates = 0;
  std::size_t violations = 0;
  double expected = 0.0;                 // dates * level
  LikelihoodRatio kupiec;                // 1 degree of freedom
  LikelihoodRatio independence;          // 1 degree of freedom, over the dates - 1 transitions
  LikelihoodRatio conditional_coverage;  // kupiec + independence, 2 degrees of freedom
};

// violations[i]: whether date i's return fell below its value at risk, the
// dates in order.  The p values: erfc(sqrt(x / 2)) for 1 degree, exp(-x / 2)
// for 2, accurate relative to themselves far into the tail (0 only where
// they are below the least normal double).
CoverageBacktest coverage_backtest(const std::vector<bool>& violations, double level);

// QLIKE's logarithm has no value where y^2 / h is 0 (a zero return, or one
// whose square or ratio flushes to 0): such dates are left out of its mean
// and counted in zero_ratios; the squared error takes every date.  NaN where
// no date is left to average, and both NaN where the two lengths differ.
struct ForecastLoss {
  std::size_t dates = 0;
  std::size_t zero_ratios = 0;  // dates left out of qlike
  double qlike = 0.0;           // mean of y^2/h - ln(y^2/h) - 1 over the other dates
  double mse = 0.0;             // mean of (y^2 - h)^2
};

// realised[i]: the return y of date i, variance[i] its forecast h; y^2 is
// rounded as y * y, the sums taken in date order.
ForecastLoss forecast_loss(const std::vector<double>& realised,
                           const std::vector<double>& variance);
