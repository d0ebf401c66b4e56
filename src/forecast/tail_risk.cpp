#include "tail_risk.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double inverse_sqrt_two_pi = 0.39894228040143267794;  // 1 / sqrt(2 pi), rounded once

bool valid_level(double level) { return level > 0.0 && level <= 0.5; }

// k = ceil(p m), at least 1, of the decimal level that the double p stands
// for.  The double is within half an ulp of that decimal, so where the
// decimal's product with m is a whole number K, the double product (one
// more rounding) is within K 2^-52 of K and may lie above it (0.07 * 100 is
// 7.000000000000001).  Shrinking the product by K 2^-50 first brings it
// below K, not below K - 1; a product that is not whole moves by at most
// m 2^-50 < 2^-19, less than its distance from the whole number below it
// (at least 1e-5 for a level of up to five decimals, m an int32_t count).
std::size_t tail_count(double level, std::size_t m) {
  const double product = level * static_cast<double>(m) * (1.0 - 0x1p-50);
  const auto k = static_cast<std::size_t>(std::ceil(product));
  return std::clamp<std::size_t>(k, 1, m);
}

// The filtered risk from the k smallest residuals in ascending order: the
// k-th, and their mean summed from the smallest up, an order that makes the
// bits independent of how the residuals were arranged.
TailRisk from_ordered_tail(double scale, const double* ascending, std::size_t k) {
  double sum = 0.0;
  for (std::size_t i = 0; i < k; ++i) sum = sum + ascending[i];
  return {scale * ascending[k - 1], scale * (sum / static_cast<double>(k))};
}

bool holds_nan(const std::vector<double>& values) {
  return std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
}

}  // namespace

TailRisk gaussian_tail_risk(double variance, double level) {
  if (!valid_level(level)) return {not_a_number, not_a_number};
  const double z = normal_quantile(level);
  const double scale = std::sqrt(variance);
  const double density = std::exp(-0.5 * (z * z)) * inverse_sqrt_two_pi;  // phi(z)
  return {scale * z, -scale * (density / level)};
}

TailRisk filtered_tail_risk(double variance, const std::vector<double>& residuals, double level) {
  return tail_risks(variance, residuals, {level}).front().filtered;
}

std::vector<LevelRisk> tail_risks(double variance, const std::vector<double>& residuals,
                                  const std::vector<double>& levels) {
  std::vector<LevelRisk> out(levels.size());
  const std::size_t m = residuals.size();
  const bool usable = m > 0 && !holds_nan(residuals);  // NaN has no place in an order
  std::size_t deepest = 0;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    out[i].gaussian = gaussian_tail_risk(variance, levels[i]);
    out[i].filtered = {not_a_number, not_a_number};
    if (usable && valid_level(levels[i])) deepest = std::max(deepest, tail_count(levels[i], m));
  }
  if (deepest == 0) return out;
  // One selection for every level: the deepest tail's residuals brought to
  // the front (linear time), then only those sorted.
  std::vector<double> ordered(residuals);
  std::nth_element(ordered.begin(), ordered.begin() + static_cast<std::ptrdiff_t>(deepest - 1),
                   ordered.end());
  std::sort(ordered.begin(), ordered.begin() + static_cast<std::ptrdiff_t>(deepest));
  const double scale = std::sqrt(variance);
  for (std::size_t i = 0; i < levels.size(); ++i)
    if (valid_level(levels[i]))
      out[i].filtered = from_ordered_tail(scale, ordered.data(), tail_count(levels[i], m));
  return out;
}
