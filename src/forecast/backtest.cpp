#include "backtest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// a ln(a / b) - (a - b): one count's share of 2 sum a ln(a / b) over counts
// a with expected counts b of the same total, where the (a - b) sum to 0.
// Each share is >= 0, so the shares add without cancelling, and 0 ln 0 = 0
// makes a zero count's share b.  Near a = b the share is about
// (a - b)^2 / 2b: there a - b is exact (the two within a factor 2) and
// log1p keeps the logarithm's relative accuracy, so the share keeps its own
// to within a rounding of a ln(a / b), which where b lies an ulp from a
// whole a can take it below 0 (hence the max).
double deviance_share(double a, double b) {
  if (a == 0.0) return b;
  const double ratio = a / b;
  const double difference = a - b;
  const double log_ratio =
      ratio > 0.5 && ratio < 2.0 ? std::log1p(difference / b) : std::log(ratio);
  return std::max(0.0, a * log_ratio - difference);
}

template <std::size_t N>
double deviance(const std::array<double, N>& counts, const std::array<double, N>& expected) {
  double sum = 0.0;
  for (std::size_t i = 0; i < N; ++i) sum = sum + deviance_share(counts[i], expected[i]);
  return 2.0 * sum;
}

// The chi-squared upper tail in closed form for 1 and 2 degrees of
// freedom, each keeping its relative accuracy far in the tail.
LikelihoodRatio with_one_degree(double statistic) {
  return {statistic, std::erfc(std::sqrt(0.5 * statistic))};
}
LikelihoodRatio with_two_degrees(double statistic) {
  return {statistic, std::exp(-0.5 * statistic)};
}

}  // namespace

CoverageBacktest coverage_backtest(const std::vector<bool>& violations, double level) {
  CoverageBacktest b;
  b.dates = violations.size();
  b.violations = static_cast<std::size_t>(std::count(violations.begin(), violations.end(), true));
  const double dates = static_cast<double>(b.dates);
  b.expected = dates * level;
  const LikelihoodRatio undefined{not_a_number, not_a_number};
  b.kupiec = b.independence = b.conditional_coverage = undefined;
  if (!(level > 0.0 && level < 1.0) || b.dates == 0) return b;

  // Kupiec: the violations' count against a binomial with the level's rate.
  const double hits = static_cast<double>(b.violations);
  b.kupiec = with_one_degree(deviance<2>({hits, dates - hits}, {b.expected, dates - b.expected}));
  if (b.dates < 2) return b;

  // Christoffersen: the 2 x 2 table of transitions from date t - 1 to t, its
  // rows' own rates against one common rate: the likelihood-ratio test of
  // independence in the table, the expected count of a cell its row's total
  // times its column's over the transitions.
  std::array<double, 4> cells{};  // from no violation to no, to yes; from yes to no, to yes
  for (std::size_t t = 1; t < violations.size(); ++t)
    cells[2 * violations[t - 1] + violations[t]] += 1.0;
  const double transitions = dates - 1.0;
  const double rows[2] = {cells[0] + cells[1], cells[2] + cells[3]};
  const double columns[2] = {cells[0] + cells[2], cells[1] + cells[3]};
  std::array<double, 4> expected{};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) expected[2 * i + j] = rows[i] * columns[j] / transitions;
  b.independence = with_one_degree(deviance<4>(cells, expected));
  b.conditional_coverage = with_two_degrees(b.kupiec.statistic + b.independence.statistic);
  return b;
}

ForecastLoss forecast_loss(const std::vector<double>& realised,
                           const std::vector<double>& variance) {
  ForecastLoss loss;
  if (realised.size() != variance.size()) {
    loss.qlike = loss.mse = not_a_number;
    return loss;
  }
  loss.dates = realised.size();
  double qlike = 0.0, squared_error = 0.0;
  for (std::size_t i = 0; i < realised.size(); ++i) {
    const double y2 = realised[i] * realised[i];
    const double error = y2 - variance[i];
    squared_error = squared_error + error * error;
    const double ratio = y2 / variance[i];
    if (ratio == 0.0) {
      ++loss.zero_ratios;  // ln 0: left out of QLIKE, counted
      continue;
    }
    // ratio - 1 is exact near 1, where the term is about (ratio - 1)^2 / 2,
    // and the logarithm there is as accurate relative to itself.
    qlike = qlike + ((ratio - 1.0) - std::log(ratio));
  }
  const std::size_t scored = loss.dates - loss.zero_ratios;
  loss.qlike = scored > 0 ? qlike / static_cast<double>(scored) : not_a_number;
  loss.mse = loss.dates > 0 ? squared_error / static_cast<double>(loss.dates) : not_a_number;
  return loss;
}
