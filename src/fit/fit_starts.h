#pragma once
// Where the fit's Newton runs start: a grid of points of every kind that s
// has basins at (stationary, drifting, ARCH(1)), scored in one pass, and the
// rule that picks from the scores the few that Newton runs from.
#include <cstdint>
#include <vector>

#include "constrained_newton.h"
#include "fit_internals.h"

namespace fit_starts {

using constrained_newton::Point;

// The smallest omega / v the fit tries: far below any fitted value (omega / v
// is 1 - alpha - beta when the long-run variance is v), and far above the
// smallest normal omega for any start variance the fit accepts.
constexpr double min_scaled_omega = 1e-12;

// The strategy that `automatic` stands for on a series of n values, of
// which `zeros` are exactly 0.
FitStarts resolve(FitStarts strategy, std::int32_t n, std::int32_t zeros);

// The start grid (x only; s unset) for a series of n values under the
// persistence bound, with the points that `strategy` (resolved) adds.
std::vector<Point> start_grid(std::int32_t n, double max_persistence, FitStarts strategy);

// The grid's points that Newton runs from, in order, from their scores and
// the count of the series' values that are exactly 0.
std::vector<int> choose(const std::vector<Point>& grid, std::int32_t n, std::int32_t zeros,
                        FitStarts strategy);

}  // namespace fit_starts
