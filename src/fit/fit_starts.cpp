#include "fit_starts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace fit_starts {
namespace {

// The start grid, in persistence p = alpha + beta and alpha, with omega / v = 1 - p
// (the long-run variance equal to v): 16 points from a weakly persistent
// series with small shocks to a nearly integrated one with large shocks.
constexpr double grid_persistence[] = {0.6, 0.85, 0.95, 0.99};
constexpr double grid_alpha[] = {0.03, 0.07, 0.12, 0.2};
constexpr int stationary_points = std::size(grid_persistence) * std::size(grid_alpha);

// Beside them, points of a variance that drifts over the sample instead:
// alpha = 0, beta = 1 - 1/(n - 1), so that h moves from v towards its
// long-run level omega / (1 - beta), here v times each of these, over the
// sample (by a factor e^-1 of the distance).  A series whose variance falls
// or rises steadily has its optimum there (alpha near 0, beta within a few
// 1/n of 1), a basin that none of the stationary points reaches, since
// each starts with the variance level at v and its s falls towards it only
// along alpha = 0.
constexpr double drift_levels[] = {0.5, 2.0};
constexpr int drift_end = stationary_points + std::size(drift_levels);

// And points on the face beta = 0 (ARCH(1)), long-run variance v, where
// short series and white noise often have their optimum, from weak shock
// weights to ones beyond the stationary rows'.
constexpr double arch_alpha[] = {0.03, 0.07, 0.15, 0.4, 0.7};
constexpr int arch_end = drift_end + std::size(arch_alpha);

// And points with omega at its lower bound, the variance carried by alpha and
// beta alone: a series with a long run of zeros has its optimum there, the
// zeros' terms ln h falling without bound as omega does, and a run from
// the other points creeps towards it by a constant factor in omega an
// iteration.  Short series have their optimum there at times too; on
// longer ones its run costs a fifth of a 1500-day fit and seldom ends best,
// so from this many values on it runs only where its s is near the best
// point's or the series has zeros.
constexpr std::int32_t omega_free_always_below = 1000;

// Below this many values too, every band's best point within the margin
// runs, its neighbours among the starts taken or not: s has more basins of
// nearly equal depth side by side there, and the rule that skips a start
// next to one taken left 2 of 1000 simulated 250-value panel series and 1
// of 1000 of 750 values at a worse optimum.  On Zen 5 that costs 0.066,
// 0.115 and 0.130 ms a fit at 250, 500 and 750 values, against 0.043,
// 0.069 and 0.082 with the rule and 0.081 at 1000 values.
constexpr std::int32_t neighbouring_bands_below = 1000;
// The points with omega at its bound: weak shocks, and strong ones (alpha
// 0.6), where series with long runs of zeros have had their optimum (alpha
// 0.67 to 0.77, omega / v 5e-7 to 8e-4, at the persistence bound) that no
// other start reached.  The second runs from the chosen starts only where its
// s is near the best point's; a series with zeros runs every point.
constexpr double omega_free_persistence = 0.995;
constexpr double omega_free_alpha[] = {0.01, 0.6};
constexpr int grid_points = arch_end + std::size(omega_free_alpha);

// Below this many values Newton runs from every grid point, best first: s
// has several basins of nearly equal depth there, and the grid's scores
// tell little of a basin's depth (with the chosen starts 11 of 1200
// simulated 100-value series, 200 of each kind in simulated_series.h,
// ended worse than the many-start reference).  At 119 values that costs
// 1.6 times a 1000-value fit from the chosen starts (0.128 against 0.081 ms
// on Zen 5).
constexpr std::int32_t every_start_below = 120;

// A many-start reference (FitStarts::dense) runs Newton from these as well:
// a finer stationary grid reaching weaker and stronger persistence and
// smaller and larger shock weights, more drifting levels and ARCH(1)
// weights, and another point with omega at its lower bound.
constexpr double dense_persistence[] = {0.3, 0.75, 0.9, 0.97, 0.995, 0.999};
constexpr double dense_alpha[] = {0.005, 0.015, 0.05, 0.1, 0.3};
constexpr double dense_drift_levels[] = {0.25, 1.0, 4.0};
constexpr double dense_arch_alpha[] = {0.02, 0.25, 0.55, 0.9};
constexpr double dense_omega_free_alpha = 0.05;

}  // namespace

// A series with at least 1 % of its values 0 runs Newton from every point,
// none joined or abandoned: over a run of zeros s falls like ln omega
// towards omega's bound, far beyond what the quadratic models of the join
// and abandon rules and the grid's scores foresee, and from the chosen
// starts 4 of 400 simulated series of 250 and 500 values with a run of
// zeros ended worse than the many-start reference, by 3 to 500 in s.
FitStarts resolve(FitStarts strategy, std::int32_t n, std::int32_t zeros) {
  if (strategy != FitStarts::automatic) return strategy;
  if (100 * static_cast<std::int64_t>(zeros) >= n) return FitStarts::every;
  return n < every_start_below ? FitStarts::every_best_first : FitStarts::chosen;
}

// grid[i] for i < stationary_points is row i / 4 (persistence), column
// i % 4 (alpha); then the drifting points, those with beta = 0, the one
// with omega at its bound; for the reference the dense points after them.
std::vector<Point> start_grid(std::int32_t n, double max_persistence, FitStarts strategy) {
  std::vector<Point> grid;
  const auto add_point = [&](double scaled_omega, double alpha, double beta) {
    Point point;
    point.x = {std::max(scaled_omega, min_scaled_omega), alpha, beta};
    grid.push_back(point);
  };
  // omega / v = 1 - persistence: the long-run variance at v.
  const auto add_stationary_point = [&](double persistence, double alpha) {
    const double capped = std::min(persistence, max_persistence);
    add_point(1.0 - capped, std::min(alpha, capped), capped - std::min(alpha, capped));
  };
  const double drift_beta = std::min(1.0 - 1.0 / static_cast<double>(n - 1), max_persistence);
  const auto add_drift_point = [&](double level) {
    add_point((1.0 - drift_beta) * level, 0.0, drift_beta);
  };
  const auto add_arch_point = [&](double alpha) { add_stationary_point(alpha, alpha); };
  const auto add_omega_free_point = [&](double alpha) {
    add_stationary_point(omega_free_persistence, alpha);
    grid.back().x[0] = min_scaled_omega;
  };
  for (double persistence : grid_persistence)
    for (double alpha : grid_alpha) add_stationary_point(persistence, alpha);
  for (double level : drift_levels) add_drift_point(level);
  for (double alpha : arch_alpha) add_arch_point(alpha);
  for (double alpha : omega_free_alpha) add_omega_free_point(alpha);
  if (strategy == FitStarts::dense) {
    for (double persistence : dense_persistence)
      for (double alpha : dense_alpha) add_stationary_point(persistence, alpha);
    for (double level : dense_drift_levels) add_drift_point(level);
    for (double alpha : dense_arch_alpha) add_arch_point(alpha);
    add_omega_free_point(dense_omega_free_alpha);
  }
  return grid;
}

std::vector<int> choose(const std::vector<Point>& grid, std::int32_t n, std::int32_t zeros,
                        FitStarts strategy) {
  const auto lower = [&](int a, int b) {  // NaN scores last
    return grid[a].s < grid[b].s || (!std::isnan(grid[a].s) && std::isnan(grid[b].s));
  };
  const auto best_of = [&](int from, int to, int stride, auto&& eligible) {
    int best = -1;
    for (int i = from; i < to; i += stride)
      if (eligible(i) && (best < 0 || lower(i, best))) best = i;
    return best;
  };
  const auto any = [](int) { return true; };
  std::vector<int> starts;
  const auto add = [&](int i) {
    if (i >= 0 && std::find(starts.begin(), starts.end(), i) == starts.end()) starts.push_back(i);
  };
  switch (strategy) {
    case FitStarts::automatic: break;  // resolved by the caller
    case FitStarts::every:
    case FitStarts::dense:
      for (int i = 0; i < static_cast<int>(grid.size()); ++i) starts.push_back(i);
      break;
    case FitStarts::every_best_first:
      for (int i = 0; i < static_cast<int>(grid.size()); ++i) starts.push_back(i);
      std::sort(starts.begin(), starts.end(), lower);
      break;
    case FitStarts::best_alone:
      add(best_of(0, grid_points, 1, any));
      break;
    case FitStarts::chosen: {
      // The best point; then, best first, the best of each persistence row
      // and of each shock weight's column whose s is within 0.04 a term of
      // the best point's and which is no neighbour of a stationary start
      // already taken (neighbours mostly share its basin; from
      // neighbouring_bands_below values on): a basin is mostly a band along
      // a row or a column, and white noise, with its many shallow basins,
      // was left at a worse optimum by the best point and one stationary
      // point away from it on 2 to 4 % of 1000- to 5000-day series.  Then the drifting and beta = 0 points within 0.06
      // a term (where such a run found the best optimum the gap was at most
      // 0.041 a term, while most of those further off end worse), and the
      // point with omega at its bound within 0.06 a term too, or whatever
      // its s on short series or where at least 1 % of the values are 0.
      constexpr int columns = std::size(grid_alpha);
      const int first = best_of(0, grid_points, 1, any);
      add(first);
      std::vector<int> bands;
      for (int row = 0; row < stationary_points; row += columns)
        bands.push_back(best_of(row, row + columns, 1, any));
      for (int column = 0; column < columns; ++column)
        bands.push_back(best_of(column, stationary_points, columns, any));
      std::sort(bands.begin(), bands.end(), lower);
      const double band_most = grid[first].s + 0.04 * static_cast<double>(n - 1);
      const auto away = [&](int i) {
        if (n < neighbouring_bands_below) return true;
        for (int j : starts)
          if (j < stationary_points && std::abs(i / columns - j / columns) < 2 &&
              std::abs(i % columns - j % columns) < 2)
            return false;
        return true;
      };
      for (int i : bands)
        if (grid[i].s <= band_most && away(i)) add(i);
      const double most = grid[first].s + 0.06 * static_cast<double>(n - 1);
      const auto near = [&](int i) { return grid[i].s <= most; };
      add(best_of(stationary_points, drift_end, 1, near));
      add(best_of(drift_end, arch_end, 1, near));
      if (n < omega_free_always_below || near(arch_end) ||
          100 * static_cast<std::int64_t>(zeros) >= n)
        add(arch_end);
      if (near(arch_end + 1)) add(arch_end + 1);
      break;
    }
  }
  return starts;
}

}  // namespace fit_starts
