#include "fit_warm_rule.h"

#include <algorithm>
#include <cmath>

#include "small_matrix.h"

namespace fit_warm_rule {
namespace {

// On 5000-day walks of every kind (warm-refits --seed 1 to 12), every
// refit that ended above its window's cold fit and skipped the check had
// a relative error of alpha of 0.44 or more; about 4 % of the refits of
// the fat-tailed walks and 23 % of the steady ones lie above 0.4.
constexpr double max_relative_alpha_error = 0.4;

constexpr double max_move = 0.01;
constexpr double max_drift = 0.01;
constexpr double max_variance_change = 0.02;

// Whether the standard error of alpha at `end` (interior, its Hessian of s
// in the scaled parameters set) is below max_relative_alpha_error of alpha.
bool alpha_identified(const Point& end) {
  Matrix3 l;
  if (!small_matrix::cholesky(end.hessian, 3, l)) return false;
  const double variance = 2.0 * small_matrix::cholesky_inverse(l, 3)[1][1];
  return std::sqrt(variance) < max_relative_alpha_error * end.x[1];
}

}  // namespace

bool may_skip_check(const constrained_newton::Problem& p, const WarmCheck& last,
                    const Vector3& start, const Point& end, double v) {
  if (last.refits_left <= 0) return false;
  for (int c = 0; c < p.count; ++c)
    if (p.constraints[c].holds_at(end.x)) return false;
  const double move = std::max(std::fabs(end.x[1] - start[1]), std::fabs(end.x[2] - start[2]));
  const double drift = std::max(std::fabs(end.x[1] - last.alpha), std::fabs(end.x[2] - last.beta));
  return move <= max_move && drift <= max_drift &&
         std::fabs(v / last.variance - 1.0) <= max_variance_change && alpha_identified(end);
}

WarmCheck made_check(double v, const Vector3& estimate) {
  return {max_unchecked_refits, v, estimate[1], estimate[2]};
}

bool runs_carried(double s_carried, double s_warm, std::int32_t n) {
  return s_carried <= s_warm + 0.0008 * static_cast<double>(n - 1);
}

}  // namespace fit_warm_rule
