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
// short series often have their optimum, with shock weights beyond the
// stationary rows'.
constexpr double arch_alpha[] = {0.15, 0.4, 0.7};
constexpr int grid_points = drift_end + std::size(arch_alpha);

// Below this many values Newton runs from every grid point, and from two
// more points with beta = 0 and weak shocks: on short series s has several
// basins of nearly equal depth, and a basin's grid scores tell little of
// its depth (the best optimum was reached from points ranked as low as 19th
// of 21).  Against the many-start reference below, the chosen starts missed
// the best optimum on 6, 5, 9, 3 and 0 of 2000 simulated series of 250,
// 500, 600, 750 and 1000 days (fit-ratios --days); Newton from every point
// costs about 6 times as much: two to three times a fit at 1500 days.
constexpr std::int32_t every_start_below = 1000;
constexpr double weak_arch_alpha[] = {0.03, 0.07};

// A many-start reference (FitStarts::dense) runs Newton from these as well,
// beyond the fit's grid and its weak-shock points: a finer stationary grid reaching weaker and
// stronger persistence and smaller and larger shock weights, more drifting
// levels and ARCH(1) weights, and points with omega at its lower bound and
// the variance carried by alpha and beta alone.
constexpr double dense_persistence[] = {0.3, 0.75, 0.9, 0.97, 0.995, 0.999};
constexpr double dense_alpha[] = {0.005, 0.015, 0.05, 0.1, 0.3};
constexpr double dense_drift_levels[] = {0.25, 1.0, 4.0};
constexpr double dense_arch_alpha[] = {0.02, 0.25, 0.55, 0.9};
constexpr double dense_omega_free_alpha[] = {0.01, 0.05};

}  // namespace

FitStarts resolve(FitStarts strategy, std::int32_t n) {
  if (strategy != FitStarts::automatic) return strategy;
  return n < every_start_below ? FitStarts::every_best_first : FitStarts::chosen;
}

// grid[i] for i < stationary_points is row i / 4 (persistence), column
// i % 4 (alpha); then the drifting points, then those with beta = 0; then,
// where Newton runs from every point, those with beta = 0 and weak shocks,
// and for the reference the dense points.
std::vector<Point> start_grid(std::int32_t n, double max_persistence, FitStarts strategy) {
  const bool from_every_point = strategy == FitStarts::every_best_first ||
                                strategy == FitStarts::every || strategy == FitStarts::dense;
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
  for (double persistence : grid_persistence)
    for (double alpha : grid_alpha) add_stationary_point(persistence, alpha);
  for (double level : drift_levels) add_drift_point(level);
  for (double alpha : arch_alpha) add_arch_point(alpha);
  if (from_every_point)
    for (double alpha : weak_arch_alpha) add_arch_point(alpha);
  if (strategy == FitStarts::dense) {
    for (double persistence : dense_persistence)
      for (double alpha : dense_alpha) add_stationary_point(persistence, alpha);
    for (double level : dense_drift_levels) add_drift_point(level);
    for (double alpha : dense_arch_alpha) add_arch_point(alpha);
    for (double alpha : dense_omega_free_alpha) {
      add_stationary_point(0.995, alpha);
      grid.back().x[0] = min_scaled_omega;
    }
  }
  return grid;
}

std::vector<int> choose(const std::vector<Point>& grid, std::int32_t n, FitStarts strategy) {
  const auto lower = [&](int a, int b) {  // NaN scores last
    return grid[a].s < grid[b].s || (!std::isnan(grid[a].s) && std::isnan(grid[b].s));
  };
  const auto best_of = [&](int from, int to, auto&& eligible) {
    int best = -1;
    for (int i = from; i < to; ++i)
      if (eligible(i) && (best < 0 || lower(i, best))) best = i;
    return best;
  };
  const auto any = [](int) { return true; };
  std::vector<int> starts;
  switch (strategy) {
    case FitStarts::automatic: break;  // resolved above
    case FitStarts::every:
    case FitStarts::dense:
      for (int i = 0; i < static_cast<int>(grid.size()); ++i) starts.push_back(i);
      break;
    case FitStarts::every_best_first:
      for (int i = 0; i < static_cast<int>(grid.size()); ++i) starts.push_back(i);
      std::sort(starts.begin(), starts.end(), lower);
      break;
    case FitStarts::best_alone:
      starts.push_back(best_of(0, grid_points, any));
      break;
    case FitStarts::chosen: {
      // The best point, then the best of each other kind of point: a
      // stationary one that is no neighbour of the first (two rows or
      // columns apart; neighbours mostly share its basin), a drifting one,
      // one with beta = 0.  Measured against Newton from every point, on
      // 3000 simulated 250-day series: without the stationary point 22 fits
      // ended at a worse local optimum, without the drifting one 37,
      // without the one with beta = 0 33, with all four 3.
      const int first = best_of(0, grid_points, any);
      starts.push_back(first);
      const int away = best_of(0, stationary_points, [&](int i) {
        constexpr int columns = std::size(grid_alpha);
        return first >= stationary_points || std::abs(i / columns - first / columns) >= 2 ||
               std::abs(i % columns - first % columns) >= 2;
      });
      if (away != first) starts.push_back(away);
      // The drifting and beta = 0 runs only from points whose s is within
      // 0.06 a term of the best point's: where such a run found the best
      // optimum (3000 250-day and 300 1500-day series) the gap was at most
      // 0.041 a term, while most of those runs on 1500 days start further
      // off and end worse.
      const double most = grid[first].s + 0.06 * static_cast<double>(n - 1);
      const auto near = [&](int i) { return grid[i].s <= most; };
      const int drift = best_of(stationary_points, drift_end, near);
      if (drift >= 0 && drift != first) starts.push_back(drift);
      const int arch = best_of(drift_end, grid_points, near);
      if (arch >= 0 && arch != first) starts.push_back(arch);
      break;
    }
  }
  return starts;
}

}  // namespace fit_starts
