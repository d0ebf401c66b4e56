#pragma once
// When a warm refit (a window one day on from the last refit's) may end at
// the optimum it reached from the last refit's best one, without the full
// check: the start grid scored, the other carried optima run where the grid
// pass puts them near it, and the cold fit's runs from the grid beside them,
// the better end kept (so that a refit that checks ends no worse than the
// cold fit of its window).
//
// A refit skips the check only where all of these hold:
// - its run from the best carried optimum converged by full Newton steps
//   alone (constrained_newton::polish), its end meeting the first-order
//   conditions: the start lay in the basin of that end;
// - the end lies on no bound and its shock weight is identified, the
//   standard error of alpha (from the Hessian, 2 H^-1) below 0.4 of it:
//   where alpha is poorly identified (white noise, where it is 0, among
//   them), s has shallow basins side by side whose order the window's next
//   value can change;
// - fewer refits have skipped it since the last check than that check
//   allowed: max_unchecked_refits, or fewer where its runs found another
//   optimum near the best (one refit for each 0.0005 a term of the gap);
// - the window's newest value is ordinary, its square below
//   max_newest_square times the window's variance: one beyond twice the
//   window's deviation has reordered basins 0.0004 a term apart at once
//   (s's terms at that value differ between basins by y^2 over each one's
//   h, and the value weighs on every later h);
// - the start grid, scored in one pass (about what 5 kernel evaluations
//   cost), has none of the points that lay within watch_margin of the best
//   at the last check come within near_margin of the warm optimum, and the
//   cold fit's choice of starts on it takes none that the last check's did
//   not: such a point may lead to a basin as deep, and a start the grid's
//   margins take in runs where none ran at the check (a basin far from the
//   warm one can deepen by several units of s a day while the warm optimum
//   hardly moves, until the cold fit's starts reach it).
// A refit that does not make the full check runs the other carried optima
// whose s on the grid's pass comes within near_margin of the warm optimum's,
// and where only new starts fail the last condition, Newton runs from each
// of them too (new_starts); the best end is kept, and the check stays in
// force, its starts joined by the new ones.  (A watched point that comes
// near calls for the full check: on walk-ratios' series the basin it
// signals is reached by the cold fit from its other starts, not from that
// point.)
// Measured on warm-refits' walks (bench/warm_refits.cpp) in
// docs/walk-forward.md: a refit that skips the check is not proven to end
// where the cold fit would, and a few, after a value that moved the
// window's basins at once, did not.
#include <cstdint>
#include <vector>

#include "constrained_newton.h"
#include "garch_fit.h"

namespace fit_warm_rule {

using constrained_newton::Point;
using small_matrix::Vector3;

// Refits that may skip the check after one that made it.
constexpr int max_unchecked_refits = 20;

// The Newton run from a warm start: steps on the derivatives alone while
// each falls at least 4-fold from the one before, the first at most 0.1 of
// x, at most 6 derivative passes; converged where the step from the end is
// within 1e-8 of it in every coordinate (the end within about that of the
// optimum, where the cold fit's runs stop within about 2e-10).
constexpr constrained_newton::PolishRule polish_rule{1e-8, 0.1, 0.25, 6};

// Whether the window's newest value, its square y2 against the window's
// variance v, is ordinary (4.5 to 6 % of the values of warm-refits' walks,
// each against its window's variance, lie beyond).
constexpr double max_newest_square = 4;
inline bool ordinary_newest(double y2, double v) { return y2 < max_newest_square * v; }

// Whether a refit whose warm run ended at `end` (converged by polish, its
// Hessian set) may skip the check that `last` describes.
bool may_skip_check(const constrained_newton::Problem& p, const WarmCheck& last,
                    const Point& end);

// The check a refit that made it hands on, from its grid's scores, its best
// optimum's s and the next best its runs found (infinite where they found
// one alone): the refits that may skip the next check, and the points to
// watch, and the cold fit's starts.
WarmCheck made_check(const std::vector<Point>& grid, const std::vector<int>& started,
                     double s_best, double s_runner_up, std::int32_t n);

// Whether one of the grid points the check `last` watches has come within
// near_margin of the warm optimum's s_warm on the scored grid: the refit
// makes the full check.
bool watched_near(const WarmCheck& last, const std::vector<Point>& grid, double s_warm,
                  std::int32_t n);

// Of the cold fit's starts chosen on the scored grid, those the last
// check's did not take, in their order: where the grid shows no more than
// these, the refit runs from them alone.
std::vector<int> new_starts(const WarmCheck& last, const std::vector<int>& started);

// The check in force after a refit that did not make the full one, from
// the cold fit's starts it ran from (new_starts): `last`'s with one refit
// fewer left and those starts among its own.
WarmCheck checked_new_starts(const WarmCheck& last, const std::vector<int>& started);

// A carried optimum at a check, and a watched grid point at a refit that
// would skip it, whose s comes within near_margin a term of the warm
// optimum's may lead to a basin as deep (a window one day on has a basin's
// best grid point about 0.0014 a term above its optimum, the median on
// 1000-day windows): the carried optimum runs, the refit checks.
constexpr double near_margin = 0.0008;
bool near_warm(double s, double s_warm, std::int32_t n);

// The grid points a check hands on to be watched: those whose s lay
// within watch_margin a term of its best optimum's, the best max_watched.
constexpr double watch_margin = 0.005;
constexpr int max_watched = 8;

}  // namespace fit_warm_rule
