#include "tail_risk.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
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

// How many residuals beyond the deepest tail the next window's bound keeps:
// enough that a window moved by one date, under parameters refitted on it,
// rarely has fewer than the tail at or below it (each costs a selection over
// the whole window), few enough that sorting them stays cheap.
std::size_t bound_slack(std::size_t deepest) { return deepest / 8 + 4; }

// The filtered risk from the k smallest residuals in ascending order: the
// k-th, and their mean summed from the smallest up, an order that makes the
// bits independent of how the residuals were arranged.
TailRisk from_ordered_tail(double scale, const double* ascending, std::size_t k) {
  double sum = 0.0;
  for (std::size_t i = 0; i < k; ++i) sum = sum + ascending[i];
  return {scale * ascending[k - 1], scale * (sum / static_cast<double>(k))};
}

struct GaussianFactors {
  double z;                   // Phi^-1(p)
  double density_over_level;  // phi(z) / p
};

GaussianFactors gaussian_factors(double level) {
  const double z = normal_quantile(level);
  const double density = std::exp(-0.5 * (z * z)) * inverse_sqrt_two_pi;  // phi(z)
  return {z, density / level};
}

TailRisk gaussian_from_factors(double scale, const GaussianFactors& f) {
  return {scale * f.z, -scale * f.density_over_level};
}

}  // namespace

TailRisk gaussian_tail_risk(double variance, double level) {
  if (!valid_level(level)) return {not_a_number, not_a_number};
  return gaussian_from_factors(std::sqrt(variance), gaussian_factors(level));
}

TailRisk filtered_tail_risk(double variance, const std::vector<double>& residuals, double level) {
  return tail_risks(variance, residuals, {level}).front().filtered;
}

std::vector<LevelRisk> tail_risks(double variance, const std::vector<double>& residuals,
                                  const std::vector<double>& levels) {
  std::vector<LevelRisk> out;
  RollingTailRisks(levels).compute(variance, residuals.data(), residuals.size(), 1, out);
  return out;
}

RollingTailRisks::RollingTailRisks(const std::vector<double>& levels) {
  levels_.reserve(levels.size());
  for (const double p : levels) {
    const bool valid = valid_level(p);
    const GaussianFactors f = valid ? gaussian_factors(p) : GaussianFactors{};
    levels_.push_back({p, valid, f.z, f.density_over_level});
  }
}

// Copies the residuals not above the bound (NaN among them) to the front of
// low_, in their order, without a branch on any of them; returns how many.
std::size_t RollingTailRisks::gather_at_or_below(const double* residuals, std::size_t m,
                                                 std::size_t stride, double bound) {
  if (low_.size() < m) low_.resize(m);
  double* low = low_.data();
  std::size_t count = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const double z = residuals[i * stride];
    low[count] = z;
    count += !(z > bound);
  }
  return count;
}

void RollingTailRisks::compute(double variance, const double* residuals, std::size_t m,
                               std::size_t stride, std::vector<LevelRisk>& out) {
  out.resize(levels_.size());
  const double scale = std::sqrt(variance);
  std::size_t deepest = 0;
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    const Level& level = levels_[i];
    out[i].filtered = {not_a_number, not_a_number};
    if (!level.valid) {
      out[i].gaussian = {not_a_number, not_a_number};
      continue;
    }
    out[i].gaussian = gaussian_from_factors(scale, {level.z, level.density_over_level});
    if (m > 0) deepest = std::max(deepest, tail_count(level.p, m));
  }
  if (deepest == 0) return;

  // Every residual at or below the bound, which holds the whole tail where
  // there are at least `deepest` of them: any other residual is above all
  // of those.
  std::size_t gathered = gather_at_or_below(residuals, m, stride, bound_);
  if (gathered < deepest)
    gathered = gather_at_or_below(residuals, m, stride, bound_ = infinity);
  double* low = low_.data();
  if (std::any_of(low, low + gathered, [](double v) { return std::isnan(v); }))
    return;  // NaN has no place in an order
  // The deepest tail and the slack brought to the front (linear time), then
  // only those sorted; the slack's last is the next window's bound, kept as
  // it is where fewer were gathered.
  const std::size_t kept = std::min(gathered, deepest + bound_slack(deepest));
  if (gathered > kept)
    std::nth_element(low, low + (kept - 1), low + gathered);
  std::sort(low, low + kept);
  if (kept == deepest + bound_slack(deepest)) bound_ = low[kept - 1];
  for (std::size_t i = 0; i < levels_.size(); ++i)
    if (levels_[i].valid)
      out[i].filtered = from_ordered_tail(scale, low, tail_count(levels_[i].p, m));
}
