#include "fit_warm_rule.h"

#include <algorithm>
#include <cmath>

#include "small_matrix.h"

namespace fit_warm_rule {
namespace {

// On 5000-day walks of every kind (warm-refits --seed 1 to 12), the refits
// that skipped the check without this and ended above their window's cold
// fit had a relative error of alpha of 0.44 or more; about 4 % of the
// refits of the fat-tailed walks and 23 % of the steady ones lie above 0.4.
constexpr double max_relative_error = 0.4;

// A check whose runs found another optimum less than this a term above the
// best allows one refit to skip the next check for each such step of the gap:
// a basin that close can take over within days.
constexpr double gap_a_refit = 0.0005;

// Whether the standard error of alpha at `end` (interior, its Hessian of s
// in the scaled parameters set) is below max_relative_error of alpha.
bool alpha_identified(const Point& end) {
  Matrix3 l;
  if (!small_matrix::cholesky(end.hessian, 3, l)) return false;
  const double variance = 2.0 * small_matrix::cholesky_inverse(l, 3)[1][1];
  return std::sqrt(variance) < max_relative_error * end.x[1];
}

}  // namespace

bool may_skip_check(const constrained_newton::Problem& p, const WarmCheck& last,
                    const Point& end) {
  if (last.refits_left <= 0) return false;
  // On a bound the Hessian's inverse gives no standard error.
  for (int c = 0; c < p.count; ++c)
    if (p.constraints[c].holds_at(end.x)) return false;
  return alpha_identified(end);
}

WarmCheck made_check(const std::vector<Point>& grid, const std::vector<int>& started,
                     double s_best, double s_runner_up, std::int32_t n) {
  const double terms = static_cast<double>(n - 1);
  const double gap = (s_runner_up - s_best) / terms;  // a term
  WarmCheck check;
  check.refits_left = gap >= gap_a_refit * max_unchecked_refits
                          ? max_unchecked_refits
                          : static_cast<int>(std::max(0.0, gap) / gap_a_refit);
  // The grid points within watch_margin of the best, the best max_watched.
  std::vector<int> near;
  for (int i = 0; i < static_cast<int>(grid.size()) && i < WarmCheck::mask_points; ++i)
    if (grid[i].s <= s_best + watch_margin * terms) near.push_back(i);
  std::stable_sort(near.begin(), near.end(), [&](int a, int b) { return grid[a].s < grid[b].s; });
  for (std::size_t k = 0; k < near.size() && k < max_watched; ++k) check.watched |= 1u << near[k];
  if (grid.size() > WarmCheck::mask_points) check.refits_left = 0;
  for (int i : started)
    if (i < WarmCheck::mask_points) check.started |= 1u << i;
  return check;
}

bool watched_near(const WarmCheck& last, const std::vector<Point>& grid, double s_warm,
                  std::int32_t n) {
  for (std::size_t i = 0; i < grid.size() && i < WarmCheck::mask_points; ++i)
    if (last.watched >> i & 1u && near_warm(grid[i].s, s_warm, n)) return true;
  return false;
}

std::vector<int> new_starts(const WarmCheck& last, const std::vector<int>& started) {
  std::vector<int> starts;
  for (int i : started)
    if (i >= WarmCheck::mask_points || !(last.started >> i & 1u)) starts.push_back(i);
  return starts;
}

WarmCheck checked_new_starts(const WarmCheck& last, const std::vector<int>& started) {
  WarmCheck check = last;
  --check.refits_left;
  for (int i : started)
    if (i < WarmCheck::mask_points) check.started |= 1u << i;
  return check;
}

bool near_warm(double s, double s_warm, std::int32_t n) {
  return s <= s_warm + near_margin * static_cast<double>(n - 1);
}

}  // namespace fit_warm_rule
