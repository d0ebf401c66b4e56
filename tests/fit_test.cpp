// fit_garch11 against the multi-precision optimum of s on simulated series
// (reference/make_fit_reference.py), on scaled copies of a series, on bad
// input, and for the same bits on every call and thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "derivatives.h"
#include "constrained_newton.h"
#include "fit_internals.h"
#include "fit_judgement.h"
#include "fit_reference_file.h"
#include "fit_starts.h"
#include "fit_warm_rule.h"
#include "garch_fit.h"
#include "likelihood.h"
#include "simulated_series.h"
#include "simulated_walks.h"
#include "small_matrix.h"
#include "splitmix64.h"

namespace {

FitResult fit(const std::vector<double>& y, const FitOptions& options = {}) {
  return fit_garch11(y.data(), static_cast<std::int32_t>(y.size()), options);
}

// Within 1e-7 of the reference, relative, or exactly 0 where the reference is
// (a parameter on its bound).
void expect_estimate(double got, double want, const char* what) {
  if (want == 0.0)
    EXPECT_EQ(got, 0.0) << what;
  else
    EXPECT_NEAR(got, want, 1e-7 * std::fabs(want)) << what;
}

TEST(Fit, FindsTheReferenceOptimumAndItsBounds) {
  for (const ReferenceSeries& series : fit_reference()) {
    SCOPED_TRACE(series.name);
    const FitResult r = fit(series.y);
    EXPECT_TRUE(r.converged) << r.message;
    EXPECT_EQ(r.stop, FitStop::converged);
    expect_estimate(r.estimate.omega, series.optimum.omega, "omega");
    expect_estimate(r.estimate.alpha, series.optimum.alpha, "alpha");
    expect_estimate(r.estimate.beta, series.optimum.beta, "beta");
    const auto has = [&](const char* bound) {
      return series.active.find(bound) != std::string::npos;
    };
    const bool omega = has("omega"), alpha = has("alpha"), beta = has("beta"),
               persistence = has("persistence");
    EXPECT_EQ(r.omega_at_bound, omega);
    EXPECT_EQ(r.alpha_at_zero, alpha);
    EXPECT_EQ(r.beta_at_zero, beta);
    EXPECT_EQ(r.persistence_at_bound, persistence);
    EXPECT_EQ(r.message.find("omega at its lower bound") != std::string::npos, omega) << r.message;
    if (persistence)
      EXPECT_NEAR(r.persistence, FitOptions{}.max_persistence, 1e-15);
    // s is the kernel's double at the estimate, near the exact optimum's s.
    const Squared sq = squared(series.y);
    const auto n = static_cast<std::int32_t>(sq.y2.size());
    const double kernel =
        likelihood(r.estimate.omega, r.estimate.alpha, r.estimate.beta, sq.v, sq.y2.data(), n);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(r.s), std::bit_cast<std::uint64_t>(kernel));
    EXPECT_NEAR(r.s, series.s, 1e-12 * std::fabs(series.s));
    EXPECT_EQ(r.log_likelihood, -(r.s + (n - 1) * std::log(2.0 * 3.141592653589793)) / 2.0);
    // Both standard errors NaN exactly for the parameters on a bound; both
    // covariances those of the reference, over the free parameters, exactly
    // symmetric, their roots the standard errors.
    const bool on_bound[3] = {omega, alpha || persistence, beta || persistence};
    const double se[3] = {r.se.omega, r.se.alpha, r.se.beta};
    const double se_hessian[3] = {r.se_hessian.omega, r.se_hessian.alpha, r.se_hessian.beta};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(std::isnan(se[i]), on_bound[i]) << i;
      EXPECT_EQ(std::isnan(se_hessian[i]), on_bound[i]) << i;
      if (!on_bound[i]) {
        EXPECT_NEAR(se[i], std::sqrt(r.covariance[i][i]), 1e-15 * se[i]) << i;
        EXPECT_NEAR(se_hessian[i], std::sqrt(r.covariance_hessian[i][i]), 1e-15 * se_hessian[i]);
      }
    }
    for (const auto& [got, want] : {std::pair{&r.covariance, &series.covariance},
                                    std::pair{&r.covariance_hessian, &series.covariance_hessian}})
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          SCOPED_TRACE(std::to_string(i) + " " + std::to_string(j));
          EXPECT_EQ(std::bit_cast<std::uint64_t>((*got)[i][j]),
                    std::bit_cast<std::uint64_t>((*got)[j][i]));
          if (std::isnan((*want)[i][j])) {
            EXPECT_TRUE(std::isnan((*got)[i][j]));
            continue;
          }
          EXPECT_NEAR((*got)[i][j], (*want)[i][j],
                      1e-6 * std::sqrt((*want)[i][i] * (*want)[j][j]));
        }
  }
}

// The Hessian's covariance, 2 H^-1 over the free parameters, from the
// reference's Hessian at its optimum; the robust one equals it where the
// model is right, to within what 2500 values allow.
TEST(Fit, CovarianceFromTheHessianIsTwiceItsInverse) {
  for (const char* name : {"gaussian", "short"}) {
    SCOPED_TRACE(name);
    const ReferenceSeries& series = reference_series(name);
    const FitResult r = fit(series.y);
    Matrix3 l;
    ASSERT_TRUE(small_matrix::cholesky(series.points[0].hessian, 3, l));
    const Matrix3 inverse = small_matrix::cholesky_inverse(l, 3);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(r.covariance_hessian[i][j], 2.0 * inverse[i][j],
                    1e-6 * std::sqrt(inverse[i][i] * inverse[j][j]));
  }
  const FitResult r = fit(reference_series("gaussian").y);
  EXPECT_NEAR(r.se.alpha / r.se_hessian.alpha, 1.0, 0.3);
  EXPECT_NEAR(r.se.beta / r.se_hessian.beta, 1.0, 0.3);
  EXPECT_EQ(r.covariance[0][1], r.covariance[1][0]);
  EXPECT_NEAR(r.long_run_variance, r.estimate.omega / (1.0 - r.estimate.alpha - r.estimate.beta),
              0.0);
  EXPECT_EQ(r.half_life, std::log(0.5) / std::log(r.persistence));
}

// A simulated 250-day series of realistic parameters (alpha 0.02 to 0.15,
// beta 0.8 to 0.97) from `seed`.
std::vector<double> short_series(unsigned seed) {
  Random random{seed};
  const double alpha = 0.02 + 0.13 * random.uniform();
  const double beta = std::min(0.8 + 0.17 * random.uniform(), 0.995 - alpha);
  std::vector<double> y(250);
  double h = 1.0;
  for (int t = -200; t < 250; ++t) {
    const double r = std::sqrt(h) * random.shock();
    if (t >= 0) y[t] = r;
    h = (1.0 - alpha - beta) + alpha * r * r + beta * h;
  }
  return y;
}

FitResult fit_from(const std::vector<double>& y, FitStarts starts) {
  FitMachinery machinery{likelihood};
  machinery.starts = starts;
  return fit_garch11_with(y.data(), static_cast<std::int32_t>(y.size()), {}, machinery);
}

// The fit ends where the many-start reference does: the same optimum, not
// another basin's.
void expect_reference_optimum(const std::vector<double>& y) {
  const FitResult best = fit_from(y, FitStarts::dense);
  const FitResult r = fit(y);
  EXPECT_TRUE(r.converged) << r.message;
  EXPECT_NEAR(r.s, best.s, 1e-9 * std::fabs(best.s));
  EXPECT_NEAR(r.estimate.alpha, best.estimate.alpha, 1e-5);
  EXPECT_NEAR(r.estimate.beta, best.estimate.beta, 1e-5);
}

// A simulated series (simulated_series.h) that one rule of the fit decides.
struct RuleCase {
  const char* rule;
  SeriesKind kind;
  int n;
  unsigned seed;
};

// Series of each kind on which one rule of the fit's starts decides the
// optimum: without it the fit ends in a worse basin than the many-start
// reference's (found among 200 seeds of each kind at 100 to 5000 values).
TEST(Fit, EveryKindOfSeriesReachesTheOptimumOfTheDenseReference) {
  using K = SeriesKind;
  const RuleCase cases[] = {
      {"a persistence row's or shock column's best point", K::white_noise, 1000, 2},
      {"a persistence row's or shock column's best point", K::white_noise, 5000, 16},
      {"a persistence row's or shock column's best point", K::garch, 1000, 35},
      {"a persistence row's or shock column's best point", K::arch, 250, 51},
      {"a persistence row's or shock column's best point", K::near_integrated, 500, 87},
      {"a persistence row's or shock column's best point", K::drifting, 1000, 21},
      {"a row's or column's best point beside a start, below 1000 values", K::near_integrated,
       250, 112},
      {"a row's or column's best point beside a start, below 1000 values", K::white_noise, 500,
       125},
      {"the drifting start", K::white_noise, 2500, 93},
      {"the drifting start", K::white_noise, 5000, 15},
      {"the beta = 0 start", K::garch, 1000, 140},
      {"the beta = 0 start", K::arch, 500, 151},
      {"the beta = 0 start", K::arch, 5000, 159},
      {"the start with omega at its bound", K::zero_run, 250, 0},
      {"the start with omega at its bound", K::zero_run, 500, 4},
      {"the start with omega at its bound", K::zero_run, 1000, 9},
      {"the start with omega at its bound", K::zero_run, 2500, 48},
      {"every point on short series", K::garch, 100, 9},
      {"every point on short series", K::white_noise, 100, 39},
      {"every point on short series", K::arch, 100, 80},
      {"every point on short series", K::drifting, 100, 87},
      {"every point on short series", K::zero_run, 100, 19},
      {"the join radius", K::white_noise, 1000, 63},
      {"the join radius", K::white_noise, 1000, 75},
      {"the join radius", K::arch, 5000, 19},
      {"the join reach", K::white_noise, 500, 143},
      {"the join reach", K::white_noise, 1000, 155},
      {"the abandoning margin", K::garch, 500, 103},
      {"the abandoning margin", K::drifting, 500, 177},
      {"the abandoning margin", K::drifting, 5000, 21},
      {"every point, to the end, on a series with zeros", K::zero_run, 250, 50},
      {"every point, to the end, on a series with zeros", K::zero_run, 500, 122},
      {"the omega-bound point of strong shocks", K::zero_run, 250, 167},
      {"the omega-bound point of strong shocks", K::zero_run, 500, 162},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rule << ": kind " << static_cast<int>(c.kind) << ", "
                                    << c.n << " values, seed " << c.seed);
    expect_reference_optimum(simulated_series(c.kind, c.n, c.seed));
  }
}

// 250-day series on which Newton from the best grid point alone, or from
// the starts an earlier rule chose, ended at a worse local optimum.
TEST(Fit, ShortSeriesReachTheOptimumOfTheDenseReference) {
  for (unsigned seed : {10u, 48u, 82u, 106u, 186u, 313u, 359u, 504u, 673u, 850u, 888u, 1435u,
                        2519u, 3211u, 3360u, 3889u, 4987u, 5645u}) {
    SCOPED_TRACE(seed);
    expect_reference_optimum(short_series(seed));
  }
}

// fixtures/drifting_variance.dat: a series of realistic parameters (alpha
// 0.022, beta 0.898, fat-tailed shocks) whose variance falls over the
// sample, so that s is least at alpha = 0, beta = 0.99956 (h decaying from
// the sample variance); Newton from the 3 best points of a stationary grid
// all ended at alpha = 0, beta = 0.53, s 0.83 higher.
TEST(Fit, FindsTheOptimumOfAVarianceThatDrifts) {
  std::ifstream file("fixtures/drifting_variance.dat");
  ASSERT_TRUE(file) << "fixtures/drifting_variance.dat is missing";
  std::vector<double> y;
  for (double value; file >> value;) y.push_back(value);
  ASSERT_EQ(y.size(), 400u);
  const FitResult best = fit_from(y, FitStarts::every);
  EXPECT_NEAR(best.s, 506.721923, 1e-6);
  // The fit's own starts on a series this short, and those it chooses on
  // longer ones.
  for (FitStarts starts : {FitStarts::automatic, FitStarts::chosen}) {
    SCOPED_TRACE(static_cast<int>(starts));
    const FitResult r = fit_from(y, starts);
    EXPECT_TRUE(r.converged) << r.message;
    EXPECT_NEAR(r.s, best.s, 1e-12 * std::fabs(best.s));
    EXPECT_TRUE(r.alpha_at_zero);
    EXPECT_NEAR(r.estimate.beta, best.estimate.beta, 1e-7 * best.estimate.beta);
    EXPECT_NEAR(r.estimate.beta, 0.99956, 1e-5);
  }
}

// Percent and raw returns of one path (the same values over 100): the same
// alpha and beta, omega scaled by 1e4, s less (n - 1) ln 1e4.
TEST(Fit, RawAndPercentReturnsFitAlike) {
  for (const char* name : {"gaussian", "fat_tailed", "integrated", "white_noise"}) {
    SCOPED_TRACE(name);
    const std::vector<double>& percent = reference_series(name).y;
    std::vector<double> raw(percent.size());
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = percent[i] / 100.0;
    const FitResult p = fit(percent), r = fit(raw);
    ASSERT_TRUE(r.converged) << r.message;
    EXPECT_NEAR(r.estimate.alpha, p.estimate.alpha, 1e-9 * std::max(p.estimate.alpha, 1e-3));
    EXPECT_NEAR(r.estimate.beta, p.estimate.beta, 1e-9 * std::max(p.estimate.beta, 1e-3));
    EXPECT_NEAR(r.estimate.omega * 1e4, p.estimate.omega, 1e-9 * p.estimate.omega);
    EXPECT_NEAR(r.s, p.s + (percent.size() - 1) * std::log(1e-4), 1e-9 * std::fabs(p.s));
    EXPECT_EQ(r.alpha_at_zero, p.alpha_at_zero);
    EXPECT_EQ(r.persistence_at_bound, p.persistence_at_bound);
  }
}

// A warm start, from the cold estimate itself or from a point in another
// basin, ends at the cold fit's optimum; an estimate in scaled terms carries
// over to the series in other units.
TEST(Fit, WarmStartsEndAtTheColdOptimum) {
  for (const char* name : {"gaussian", "white_noise", "integrated"}) {
    SCOPED_TRACE(name);
    const std::vector<double>& y = reference_series(name).y;
    const FitResult cold = fit(y);
    ASSERT_TRUE(cold.converged) << cold.message;
    EXPECT_EQ(cold.estimate.omega, cold.scaled_estimate.omega_over_variance * cold.start_variance);
    std::vector<double> raw(y.size());
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = y[i] / 100.0;
    for (const ScaledGarch11Parameters& from :
         {cold.scaled_estimate, ScaledGarch11Parameters{0.5, 0.3, 0.0},
          ScaledGarch11Parameters{0.0, 0.0, 2.0}}) {
      FitOptions options;
      options.warm_starts = {from};
      for (const bool in_raw_units : {false, true}) {
        const FitResult warm = fit(in_raw_units ? raw : y, options);
        ASSERT_TRUE(warm.converged) << warm.message;
        const double scale = in_raw_units ? 1e-4 : 1.0;
        EXPECT_NEAR(warm.estimate.alpha, cold.estimate.alpha, 1e-8);
        EXPECT_NEAR(warm.estimate.beta, cold.estimate.beta, 1e-8);
        EXPECT_NEAR(warm.estimate.omega, cold.estimate.omega * scale, 1e-7 * cold.estimate.omega * scale);
      }
    }
  }
}

// A warm refit of an unchanged window, with the cold fit's check carried,
// skips the check where no grid point lies near the optimum and the newest
// value is ordinary: the start grid's one pass, and beside it the warm
// start's run alone, on derivative passes, and one s, a fifth of the cold
// fit's evaluations or fewer; the same optimum, its estimate's derivatives
// those of the cold fit's; and it hands on the check with one refit fewer.
// Without the check carried it makes it: the cold fit's runs beside the
// warm one.
TEST(Fit, WarmRefitOfAnUnchangedWindowSkipsTheCheck) {
  const int grid_points =
      static_cast<int>(fit_starts::start_grid(1000, FitOptions{}.max_persistence, FitStarts::chosen).size());
  for (const unsigned seed : {6u, 7u}) {
    SCOPED_TRACE(seed);
    const std::vector<double> y = simulated_series(SeriesKind::garch, 1000, seed);
    const FitResult cold = fit(y);
    ASSERT_GT(cold.check.refits_left, 1);
    FitOptions options;
    options.warm_starts = {cold.scaled_estimate};
    options.check = cold.check;
    const FitResult warm = fit(y, options);
    ASSERT_TRUE(warm.converged) << warm.message;
    EXPECT_NEAR(warm.s, cold.s, 1e-12 * std::fabs(cold.s));
    EXPECT_LE(5 * (warm.evaluations - grid_points), cold.evaluations)
        << warm.evaluations << " against " << cold.evaluations;
    EXPECT_EQ(warm.check.refits_left, cold.check.refits_left - 1);
    EXPECT_EQ(warm.check.watched, cold.check.watched);
    EXPECT_NEAR(warm.se_hessian.beta, cold.se_hessian.beta, 1e-6 * cold.se_hessian.beta);
    options.check = {};
    const FitResult checked = fit(y, options);
    EXPECT_GT(checked.evaluations, cold.evaluations);
    EXPECT_EQ(checked.check.refits_left, cold.check.refits_left);
    EXPECT_NEAR(checked.s, cold.s, 1e-12 * std::fabs(cold.s));
  }
}

std::vector<double> fixture_values(const char* path) {
  std::ifstream file(path);
  EXPECT_TRUE(file) << path << " is missing";
  std::vector<double> y;
  for (double value; file >> value;) y.push_back(value);
  return y;
}

// Daily refits of a 1000-value window, each warm from every optimum the
// last one found, end at their window's cold optimum where the best moves
// to another basin: on the GARCH series to one the last refits found (at
// the 14th refit, and back: warm from the last estimate alone the 14th
// ended above it, the other basin unseen since the refit that left it);
// on the drifting one to a basin none found, s lower by 24, where the
// grid's best point lies 0.00093 a term above the warm optimum, at a
// persistence 0.27 higher; on the fixture (walk-ratios' series, its dates
// 1555 to 1557 the last three windows) to one of persistence 0.97 from a
// warm optimum of 0.997, the grid's best point 0.00074 a term above it.
TEST(Fit, WarmRefitsFollowTheBestBasin) {
  constexpr int window = 1000;
  struct Case {
    const char* rule;
    std::vector<double> y;
    int first, last;  // the windows refitted: y[k .. k + 999] for k from first to last
    bool carries_several;  // some refit carries more than one optimum
  } cases[] = {
      {"every optimum carried", simulated_series(SeriesKind::garch, 1030, 2), 1, 30, true},
      {"the grid's best point towards another basin",
       simulated_series(SeriesKind::drifting, 1300, 19), 80, 90, false},
      {"the grid's best point near the warm optimum",
       fixture_values("fixtures/walk_basin_switch.dat"), 1, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    ASSERT_GE(static_cast<int>(c.y.size()), c.last + window);
    FitResult last = fit_garch11(c.y.data() + c.first - 1, window);
    std::size_t most_carried = 0;
    for (int k = c.first; k <= c.last; ++k) {
      SCOPED_TRACE(k);
      const FitResult cold = fit_garch11(c.y.data() + k, window);
      FitOptions options;
      options.warm_starts = last.optima;
      most_carried = std::max(most_carried, last.optima.size());
      last = fit_garch11(c.y.data() + k, window, options);
      ASSERT_TRUE(last.converged) << last.message;
      EXPECT_LE(last.s, cold.s + 1e-7 * std::fabs(cold.s));
      EXPECT_EQ(last.optima.front().beta, last.scaled_estimate.beta);
    }
    if (c.carries_several) EXPECT_GE(most_carried, 2u);
  }
}

// Stretches of warm-refits' walks (tests/simulated_walks.h, 5000 days, a
// 1000-day window refitted daily, each warm from the last refit's optima and
// check, the first from a cold fit) on which one condition of the rule for
// skipping the full check (fit_warm_rule.h) keeps every refit at or below
// its window's cold fit: without it, refits there skip the check and end in
// a worse basin.  Where alpha is identified, most refits skip it.
TEST(Fit, WarmRefitsEndNoWorseThanTheirColdFits) {
  const auto walk = [](const char* name, int seed) {
    for (const WalkKind& w : walk_kinds)
      if (std::strcmp(w.name, name) == 0) return simulated_walk(w, 5000, seed);
    return std::vector<double>{};
  };
  struct Stretch {
    const char* rule;
    std::vector<double> y;
    int first, last;  // refits k, each of the window y[k .. k + 999]
  } stretches[] = {
      {"alpha identified", walk("steady", 6), 720, 745},
      {"the watched grid points", walk("fat-tailed", 5), 2470, 2495},
      {"a check soon after one that found a near optimum", walk("fat-tailed", 5), 2495, 2510},
      {"a check soon after one that found a near optimum", walk("fat-tailed", 7), 3815, 3845},
      {"the watched grid points (walk-ratios' series, dates 1541 to 1565)",
       fixture_values("fixtures/walk_basin_switch.dat"), 1, 25},
      // A burst 88 days into the window: the basin at alpha 0.004, beta 0.99
      // deepens by 6 a day, 130 below the warm one when the cold fit's
      // margin first takes in the start that leads there.
      {"the cold fit's starts", walk("fat-tailed", 8), 3601, 3616},
      // The check finds one basin; the next value, 2.4 times the window's
      // deviation, brings another, left at the check, 0.4 below it.
      {"an ordinary newest value", walk("fat-tailed", 15), 137, 142},
      // Two basins, at alpha 0.04, beta 0.94 and alpha 0.12, beta 0.78,
      // trade places within days, each carried while the other is the best.
      {"the carried optima near the warm one", walk("fat-tailed", 41), 3687, 3702},
  };
  constexpr int window = 1000;
  int refits = 0, skipped = 0;
  for (const Stretch& stretch : stretches) {
    SCOPED_TRACE(stretch.rule);
    ASSERT_GE(static_cast<int>(stretch.y.size()), stretch.last + window);
    const auto window_ending = [&](int k) { return stretch.y.data() + k; };
    FitResult last = fit_garch11(window_ending(stretch.first - 1), window);
    for (int k = stretch.first; k <= stretch.last; ++k) {
      SCOPED_TRACE(k);
      FitOptions options;
      options.warm_starts = last.optima;
      options.check = last.check;
      last = fit_garch11(window_ending(k), window, options);
      skipped += last.check.refits_left == options.check.refits_left - 1;
      ++refits;
      const FitResult cold = fit_garch11(window_ending(k), window);
      ASSERT_TRUE(last.converged) << last.message;
      EXPECT_LE(last.s, cold.s + 1e-7 * std::fabs(cold.s));
      // At the cold fit's optimum, as near it as the cold fit's own runs.
      if (std::fabs(last.s - cold.s) <= 1e-9 * std::fabs(cold.s)) {
        EXPECT_NEAR(last.estimate.alpha, cold.estimate.alpha, 1e-7 * cold.estimate.alpha);
        EXPECT_NEAR(last.estimate.beta, cold.estimate.beta, 1e-7 * cold.estimate.beta);
      }
    }
  }
  EXPECT_GT(4 * skipped, refits);
}

// A refit takes the first fit_max_optima warm starts and leaves the rest,
// so that its work keeps the bound of a fit with that many.
TEST(Fit, TakesAtMostTheCarriedOptimaCountOfWarmStarts) {
  const std::vector<double>& y = reference_series("gaussian").y;
  const FitResult cold = fit(y);
  const std::vector<ScaledGarch11Parameters> many(3 * fit_max_optima, cold.scaled_estimate);
  FitOptions options;
  options.warm_starts.assign(many.begin(), many.begin() + fit_max_optima);
  const FitResult most = fit(y, options);
  options.warm_starts = many;
  const FitResult r = fit(y, options);
  EXPECT_EQ(r.evaluations, most.evaluations);
  EXPECT_EQ(r.s, most.s);
}

// A warm start at a worse local optimum of the window (where the best grid
// point alone leads) ends at the cold fit's optimum, the cold runs
// following the warm one: where the refit must make the full check, and
// where it may skip it (a check carried from that optimum) but the optimum
// lies on a bound or its alpha is poorly identified, as these are.
TEST(Fit, WarmStartAtAWorseOptimumEndsAtTheColdOne) {
  const RuleCase cases[] = {
      {"alpha poorly identified (0.062 +- 0.033)", SeriesKind::garch, 1000, 140},
      {"on a bound (beta = 0)", SeriesKind::drifting, 500, 19},
      {"alpha poorly identified, white noise", SeriesKind::white_noise, 5000, 16},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.rule);
    const std::vector<double> y = simulated_series(c.kind, c.n, c.seed);
    const FitResult cold = fit(y);
    const FitResult alone = fit_from(y, FitStarts::best_alone);
    ASSERT_GT(alone.s, cold.s + 0.05);  // the warm start still lies in a worse basin
    for (const bool carried : {false, true}) {
      SCOPED_TRACE(carried ? "the check carried" : "the check due");
      FitOptions options;
      options.warm_starts = {alone.scaled_estimate};
      if (carried)
        options.check = {fit_warm_rule::max_unchecked_refits, 0};
      const FitResult warm = fit(y, options);
      EXPECT_TRUE(warm.converged) << warm.message;
      EXPECT_NEAR(warm.s, cold.s, 1e-12 * std::fabs(cold.s));
      EXPECT_NEAR(warm.estimate.beta, cold.estimate.beta, 1e-7);
      EXPECT_GT(warm.evaluations, cold.evaluations);  // the warm run, then the cold ones
    }
  }
}

TEST(Fit, RefusesBadInputWithAReason) {
  const std::vector<double>& good = reference_series("short").y;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const auto with = [&](std::size_t at, double value) {
    std::vector<double> y = good;
    y[at] = value;
    return y;
  };
  struct Case {
    const char* what;
    std::vector<double> y;
    FitOptions options;
    FitStop stop;
  } cases[] = {
      {"empty", {}, {}, FitStop::too_few_values},
      {"nine values", std::vector<double>(good.begin(), good.begin() + 9), {}, FitStop::too_few_values},
      {"a NaN", with(17, nan), {}, FitStop::not_finite},
      {"an infinity last", with(good.size() - 1, -inf), {}, FitStop::not_finite},
      {"a square that overflows", with(3, 1e160), {}, FitStop::not_finite},
      {"constant", std::vector<double>(50, 0.25), {}, FitStop::zero_variance},
      {"all zero", std::vector<double>(50, 0.0), {}, FitStop::zero_variance},
      {"variance too small", std::vector<double>{1e-152, -1e-152, 1e-152, -1e-152, 1e-152, 2e-152,
                                                 -1e-152, 1e-152, -3e-152, 1e-152},
       {}, FitStop::zero_variance},
      {"persistence 1", good, {1.0, 100}, FitStop::invalid_options},
      {"no iterations", good, {0.999999, 0}, FitStop::invalid_options},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FitResult r = fit(c.y, c.options);
    EXPECT_EQ(r.stop, c.stop);
    EXPECT_FALSE(r.converged);
    EXPECT_FALSE(r.message.empty());
    EXPECT_TRUE(std::isnan(r.estimate.alpha) && std::isnan(r.s) && std::isnan(r.se.beta));
  }
  // The fewest values a fit takes are fitted.
  const FitResult r = fit(std::vector<double>(good.begin(), good.begin() + fit_min_values));
  EXPECT_NE(r.stop, FitStop::too_few_values);
}

// The iteration limit is reported as such, not as convergence.
TEST(Fit, ReportsTheIterationLimit) {
  const FitResult r = fit(reference_series("gaussian").y, {0.999999, 1});
  EXPECT_EQ(r.stop, FitStop::iteration_limit);
  EXPECT_FALSE(r.converged);
}

bool same_bits(const FitResult& a, const FitResult& b) {
  const double x[] = {a.estimate.omega, a.estimate.alpha, a.estimate.beta, a.s, a.se.alpha,
                      a.covariance[0][2]};
  const double y[] = {b.estimate.omega, b.estimate.alpha, b.estimate.beta, b.s, b.se.alpha,
                      b.covariance[0][2]};
  return std::memcmp(x, y, sizeof x) == 0 && a.iterations == b.iterations &&
         a.evaluations == b.evaluations && a.message == b.message;
}

TEST(Fit, SameBitsOnEveryCallAndThread) {
  const std::vector<double>& y = reference_series("fat_tailed").y;
  const FitResult first = fit(y);
  EXPECT_TRUE(same_bits(first, fit(y)));
  std::vector<FitResult> results(4);
  std::vector<std::thread> threads;
  for (FitResult& r : results) threads.emplace_back([&] { r = fit(y); });
  for (std::thread& t : threads) t.join();
  for (const FitResult& r : results) EXPECT_TRUE(same_bits(first, r));
}

std::vector<double> shipped_series() {
  std::ifstream file("data.dat");
  EXPECT_TRUE(file) << "data.dat is missing";
  std::vector<double> y;
  for (double value; file >> value;) y.push_back(value);
  EXPECT_EQ(y.size(), 10000u);
  return y;
}

// Kernel calls and derivative passes, counted on this thread.
thread_local int kernel_calls = 0, derivative_calls = 0;

double counting_likelihood(double omega, double alpha, double beta, double v, const double* y2,
                           std::int32_t n) {
  ++kernel_calls;
  return likelihood(omega, alpha, beta, v, y2, n);
}

Garch11Derivatives counting_derivatives(const Garch11Parameters& p, double v, const double* y2,
                                        std::int32_t n, bool outer, bool sequential) {
  ++derivative_calls;
  return garch11_derivatives(p, v, y2, n, outer, sequential);
}

// A fit whose grid is scored point by point, so that every evaluation is a
// kernel call or a derivative pass: the counts it reports are those made.
FitResult counted_fit(const std::vector<double>& y, const FitOptions& options = {},
                      FitStarts starts = FitStarts::automatic) {
  FitMachinery machinery{counting_likelihood};
  machinery.grid_together = false;
  machinery.derivatives = counting_derivatives;
  machinery.starts = starts;
  kernel_calls = derivative_calls = 0;
  return fit_garch11_with(y.data(), static_cast<std::int32_t>(y.size()), options, machinery);
}

// The bound a fit's evaluations keep: each grid point one, and each run its
// start's s and at most 1 + 41 max_iterations (constrained_newton.h), then
// the final derivatives and s; every run's iterations within the limit.
void expect_counts_within_the_bound(const FitResult& r, int max_iterations, int grid_points,
                                    int runs) {
  EXPECT_EQ(r.evaluations, kernel_calls + derivative_calls);
  EXPECT_LE(r.iterations, runs * max_iterations);
  EXPECT_LE(r.evaluations, grid_points + runs * (2 + 41 * max_iterations) + 2);
}

// The inputs on which the fit once ran forever or claimed convergence away
// from a minimum (the Hessian NaN or overflowing at the series' own scale),
// and a run of zeros, where s falls like ln omega towards omega's bound.
// Every one ends, converged, within the bound on its evaluations.
TEST(Fit, EndsOnInputsWhoseDerivativesOverflow) {
  const std::vector<double> shipped = shipped_series();
  std::vector<double> one_huge = shipped;
  one_huge[9990] = 1e100;
  std::vector<double> tiny(shipped), small(shipped);
  for (std::size_t i = 0; i < shipped.size(); ++i) tiny[i] *= 1e-100, small[i] *= 1e-76;
  std::vector<double> zeros(shipped.begin(), shipped.begin() + 500);
  zeros.resize(1000, 0.0);
  const struct {
    const char* what;
    const std::vector<double>& y;
  } cases[] = {{"1e100 late", one_huge}, {"times 1e-100", tiny}, {"times 1e-76", small},
               {"500 zeros", zeros}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FitResult r = counted_fit(c.y);
    EXPECT_TRUE(r.converged) << r.message;
    // Fewer than 1000 values: every grid point and the two weak ARCH ones.
    expect_counts_within_the_bound(r, FitOptions{}.max_iterations, 23, 23);
    // Inside the region, bounds as +0, for the fit and for the dense
    // reference (whose runs end on corners of it).
    for (const FitResult& fitted : {r, fit_from(c.y, FitStarts::dense)}) {
      EXPECT_TRUE(fitted.converged) << fitted.message;
      EXPECT_GE(fitted.scaled_estimate.omega_over_variance, 1e-12);
      EXPECT_FALSE(std::signbit(fitted.estimate.alpha) || std::signbit(fitted.estimate.beta));
      EXPECT_LE(fitted.estimate.alpha + fitted.estimate.beta, FitOptions{}.max_persistence);
    }
  }
  // The scaled series fit as the shipped one does (its values times 1e-76
  // are no power of two apart from the shipped ones, so to 1e-9, not to
  // the bit).
  const FitResult base = fit(shipped), r = fit(small);
  EXPECT_NEAR(r.estimate.alpha, base.estimate.alpha, 1e-9 * base.estimate.alpha);
  EXPECT_NEAR(r.estimate.beta, base.estimate.beta, 1e-9 * base.estimate.beta);
}

// Over a run of zeros omega goes to its bound (the variance there falls as
// far as omega lets it), reported as such; the dense reference's optimum.
TEST(Fit, ReachesOmegasBoundOverARunOfZeros) {
  std::vector<double> y = shipped_series();
  y.resize(500);
  y.resize(1000, 0.0);
  const FitResult r = fit(y), dense = fit_from(y, FitStarts::dense);
  ASSERT_TRUE(r.converged) << r.message;
  EXPECT_TRUE(r.omega_at_bound);
  EXPECT_EQ(r.scaled_estimate.omega_over_variance, 1e-12);
  EXPECT_NE(r.message.find("omega at its lower bound"), std::string::npos) << r.message;
  EXPECT_TRUE(std::isnan(r.se.omega) && std::isnan(r.se_hessian.omega));
  EXPECT_LT(r.s, -12586.0);
  EXPECT_NEAR(r.s, dense.s, 1e-12 * std::fabs(dense.s));
}

// The shipped series times 2^k fits to the same bits of alpha and beta, and
// omega times 4^k exactly, for every k where its squares and its variance
// stay normal doubles (the variance overflowing is refused as such); beyond, squares flushed to zero are counted in the
// message, then the fit is refused with the reason, at both ends.
TEST(Fit, FitsTheShippedSeriesAlikeAtEveryScale) {
  const std::vector<double> shipped = shipped_series();
  double least = INFINITY, most = 0.0;
  for (double x : shipped)
    if (x != 0.0) least = std::min(least, std::fabs(x)), most = std::max(most, std::fabs(x));
  const FitResult base = fit(shipped);
  ASSERT_TRUE(base.converged) << base.message;
  const auto scaled = [&](int k) {
    std::vector<double> y(shipped);
    for (double& x : y) x = std::ldexp(x, k);
    return y;
  };
  int fitted = 0;
  for (int k = -600; k <= 600; ++k) {
    const double low = std::ldexp(least, k), high = std::ldexp(most, k);
    if (!(low * low >= DBL_MIN && high * high <= DBL_MAX)) continue;
    SCOPED_TRACE(k);
    const std::vector<double> y = scaled(k);
    const FitResult r = fit(y);
    if (!std::isfinite(squared(y).v)) {  // the squared deviations' sum overflows
      EXPECT_EQ(r.stop, FitStop::not_finite);
      EXPECT_EQ(r.message, "the sample variance is not finite");
      continue;
    }
    ASSERT_TRUE(r.converged) << r.message;
    EXPECT_EQ(r.estimate.alpha, base.estimate.alpha);
    EXPECT_EQ(r.estimate.beta, base.estimate.beta);
    EXPECT_EQ(r.estimate.omega, std::ldexp(base.estimate.omega, 2 * k));
    EXPECT_NEAR(r.s, base.s + 9999 * 2 * k * std::log(2.0), 1e-11 * std::fabs(r.s) + 1e-9);
    ++fitted;
  }
  EXPECT_GT(fitted, 900);
  // Past the smallest square's end: some squares flushed, said so; past the
  // variance's, refused; past the largest square's, refused.
  int below = -600;
  while (!(std::ldexp(least, below) * std::ldexp(least, below) >= DBL_MIN)) ++below;
  // Where results below the smallest normal double are flushed to zero
  // (x86), such squares count as 0 and the message says how many; where they
  // are kept as subnormals (aarch64) there is nothing to say.
  const FitResult flushed = fit(scaled(below - 1));
  volatile double least_normal = DBL_MIN;
  const bool flushing = least_normal / 2.0 == 0.0;
  EXPECT_EQ(flushed.message.find("squares below the smallest normal double") != std::string::npos,
            flushing)
      << flushed.message;
  const FitResult too_small = fit(scaled(-505));  // v about 8e-305
  EXPECT_EQ(too_small.stop, FitStop::zero_variance);
  EXPECT_NE(too_small.message.find("too small to fit"), std::string::npos) << too_small.message;
  int above = 600;
  while (!(std::ldexp(most, above) * std::ldexp(most, above) <= DBL_MAX)) --above;
  const FitResult too_large = fit(scaled(above + 1));
  EXPECT_EQ(too_large.stop, FitStop::not_finite);
  EXPECT_NE(too_large.message.find("not finite"), std::string::npos) << too_large.message;
}

// The counts: each run at most max_iterations iterations (one run, from the
// best grid point, stopped by each limit), and the evaluations reported
// those made.
TEST(Fit, CountsItsIterationsAndEvaluations) {
  const std::vector<double>& y = reference_series("gaussian").y;
  for (int limit : {1, 2, 3}) {
    SCOPED_TRACE(limit);
    const FitResult r = counted_fit(y, {0.999999, limit}, FitStarts::best_alone);
    EXPECT_EQ(r.stop, FitStop::iteration_limit);
    EXPECT_EQ(r.iterations, limit);
    expect_counts_within_the_bound(r, limit, 21, 1);
  }
  for (const ReferenceSeries& series : fit_reference()) {
    SCOPED_TRACE(series.name);
    const FitResult r = counted_fit(series.y);
    expect_counts_within_the_bound(r, 100, 23, 23);
  }
}

// A non-default persistence bound is the one kept: the integrated series'
// optimum lies on it.
TEST(Fit, KeepsTheGivenPersistenceBound) {
  for (double bound : {0.99, 0.95}) {
    SCOPED_TRACE(bound);
    FitOptions options;
    options.max_persistence = bound;
    const FitResult r = fit(reference_series("integrated").y, options);
    ASSERT_TRUE(r.converged) << r.message;
    EXPECT_TRUE(r.persistence_at_bound);
    EXPECT_NEAR(r.persistence, bound, 1e-15);
  }
}

// A gradient that comes back empty at the start (as an overflowed Hessian
// once made the step empty, its decrement 0) stops the steps there; the check at the estimate, on true derivatives, refuses to call
// that converged, and says which condition failed.
thread_local int empty_passes = 0;

Garch11Derivatives gradient_empty_at_first(const Garch11Parameters& p, double v, const double* y2,
                                  std::int32_t n, bool outer, bool sequential) {
  Garch11Derivatives d = garch11_derivatives(p, v, y2, n, outer, sequential);
  if (empty_passes > 0) {
    --empty_passes;
    d.gradient = {};
  }
  return d;
}

TEST(Fit, ConvergedOnlyWhereTheGradientVanishes) {
  const std::vector<double>& y = reference_series("gaussian").y;
  FitMachinery machinery{likelihood};
  machinery.derivatives = gradient_empty_at_first;
  machinery.starts = FitStarts::best_alone;
  empty_passes = 1;
  const FitResult r = fit_garch11_with(y.data(), static_cast<std::int32_t>(y.size()), {}, machinery);
  EXPECT_EQ(r.stop, FitStop::gradient_not_zero);
  EXPECT_FALSE(r.converged);
  EXPECT_NE(r.message.find("projected gradient"), std::string::npos) << r.message;
  EXPECT_TRUE(has_estimate(r.stop));
}

// The first-order figures on s = |x - c|^2 / 2 (gradient x - c, Hessian
// the identity, so every curvature is 1, above the floor 1e-3) under
// x[1] >= 0 and x[1] + x[2] <= 1: on x[1] = 0 the multiplier is -c[1],
// positive where s rises into the region, negative where it falls; the
// gradient on the subspace the kept bounds leave free.
TEST(Fit, FirstOrderFiguresOnAQuadratic) {
  constrained_newton::Problem p;
  p.constraints[0] = {{0.0, -1.0, 0.0}, 0.0, 1e-13};
  p.constraints[1] = {{0.0, 1.0, 1.0}, 1.0, 1e-13};
  p.count = 2;
  const auto at = [](const small_matrix::Vector3& x, const small_matrix::Vector3& c) {
    constrained_newton::Point point;
    point.x = x;
    for (int i = 0; i < 3; ++i) {
      point.gradient[i] = x[i] - c[i];
      point.hessian[i][i] = 1.0;
    }
    return point;
  };
  const struct {
    small_matrix::Vector3 x, c;
    double gradient, multiplier;
    int constraint;
  } cases[] = {
      {{0.5, 0.0, 0.3}, {0.5, -2.0, 0.3}, 0.0, 2.0, 0},    // at its optimum on alpha = 0
      {{0.5, 0.0, 0.3}, {0.5, 2.0, 0.3}, 0.0, -2.0, 0},    // s falls into the region
      {{0.5, 0.0, 0.3}, {0.2, -1.0, 0.3}, 0.3, 1.0, 0},    // off the optimum along omega
      {{0.5, 0.2, 0.3}, {0.5, 0.2, 0.3}, 0.0, INFINITY, -1},  // inside, at the optimum
      // On alpha + beta = 1: the multiplier along the unit normal, sqrt(2) c.
      {{0.5, 0.4, 0.6}, {0.5, 1.4, 1.6}, 0.0, std::sqrt(2.0), 1},
  };
  for (const auto& c : cases) {
    const constrained_newton::FirstOrder f = constrained_newton::first_order(p, at(c.x, c.c), 1e-3);
    EXPECT_TRUE(f.finite);
    EXPECT_NEAR(f.projected_gradient, c.gradient, 1e-15);
    if (std::isinf(c.multiplier))
      EXPECT_EQ(f.least_multiplier, c.multiplier);
    else
      EXPECT_NEAR(f.least_multiplier, c.multiplier, 1e-15);
    EXPECT_EQ(f.least_multiplier_constraint, c.constraint);
  }
  constrained_newton::Point nan_point = at({0.5, 0.2, 0.3}, {0.5, 0.2, 0.3});
  nan_point.hessian[1][2] = NAN;
  EXPECT_FALSE(constrained_newton::first_order(p, nan_point, 1e-3).finite);
}

// The shift that makes a Hessian factor starts where flush-to-zero cannot
// erase it (it would then never grow), for any Hessian; one whose entries
// are not finite makes the step fail instead of looping; derivatives that
// are not finite end a run where they are met.
TEST(Fit, NewtonStepEndsOnAnyHessian) {
  for (double largest : {0.0, 1e-300, DBL_MIN, 1.0, 1e300}) {
    SCOPED_TRACE(largest);
    const double shift = constrained_newton::first_shift(largest);
    ASSERT_GE(9.0 * shift, DBL_MIN);  // what a first failure adds to the diagonal
    EXPECT_LE(shift, 1e-10 * largest + 1e-290);
  }
  Matrix3 identity{};
  for (int i = 0; i < 3; ++i) identity[i][i] = 1.0;
  constrained_newton::Point zero_curvature;
  zero_curvature.gradient = {1.0, 2.0, 3.0};
  const constrained_newton::Step step = constrained_newton::newton_step(zero_curvature, identity, 3);
  EXPECT_TRUE(step.shifted);
  EXPECT_FALSE(step.failed);
  EXPECT_LT(step.d[2], 0.0);
  constrained_newton::Point not_finite = zero_curvature;
  not_finite.hessian[0][0] = NAN;
  EXPECT_TRUE(constrained_newton::newton_step(not_finite, identity, 3).failed);

  // A run on an objective whose gradient is not finite, and on one whose
  // Hessian's entries are finite but overflow on the subspace.
  struct Derivatives {
    double gradient, hessian;
    double value(const small_matrix::Vector3&) const { return 1.0; }
    void add_derivatives(constrained_newton::Point& at) const {
      at.gradient = {1.0, gradient, 1.0};
      for (auto& row : at.hessian) row.fill(hessian);
    }
  };
  for (const Derivatives& objective : {Derivatives{NAN, 0.0}, Derivatives{1.0, DBL_MAX}}) {
    constrained_newton::Problem p;
    p.max_iterations = 100;
    constrained_newton::Point start;
    start.s = 1.0;
    const constrained_newton::Result r = constrained_newton::minimise(p, objective, start);
    EXPECT_EQ(r.outcome, constrained_newton::Outcome::not_finite);
    EXPECT_EQ(r.iterations, 0);
  }
  // On alpha + beta = 1, kept (its multiplier 1), a finite Hessian whose
  // curvature along the bound, (H_aa - 2 H_ab + H_bb) / 2, overflows: it
  // would factor into an empty step with a decrement of 0, "converged".
  struct AlongTheBound {
    double value(const small_matrix::Vector3&) const { return 1.0; }
    void add_derivatives(constrained_newton::Point& at) const {
      at.gradient = {0.0, -1.0, -1.0};
      at.hessian = {};
      at.hessian[0][0] = 1.0;
      at.hessian[1][1] = at.hessian[2][2] = DBL_MAX;
      at.hessian[1][2] = at.hessian[2][1] = -DBL_MAX;
    }
  } along;
  constrained_newton::Problem p;
  p.constraints[0] = {{0.0, 1.0, 1.0}, 1.0, 1e-13};
  p.count = 1;
  p.max_iterations = 100;
  constrained_newton::Point start;
  start.x = {0.1, 0.4, 0.6};
  start.s = 1.0;
  const constrained_newton::Result r = constrained_newton::minimise(p, along, start);
  EXPECT_EQ(r.outcome, constrained_newton::Outcome::not_finite);
  // A NaN only where a kept bound holds the step (omega on x0 >= 1): the
  // step would be empty, "converged"; the run ends on the NaN instead.
  struct NanOffTheStep {
    double value(const small_matrix::Vector3&) const { return 1.0; }
    void add_derivatives(constrained_newton::Point& at) const {
      at.gradient = {1.0, 0.0, 0.0};
      at.hessian = {};
      for (int i = 0; i < 3; ++i) at.hessian[i][i] = 1.0;
      at.hessian[0][0] = NAN;
    }
  } off;
  p.constraints[0] = {{-1.0, 0.0, 0.0}, -1.0, 1e-13};
  start.x = {1.0, 0.4, 0.5};
  EXPECT_EQ(constrained_newton::minimise(p, off, start).outcome,
            constrained_newton::Outcome::not_finite);
}

// The stop from the best run's outcome and the first-order figures at the
// estimate (tolerance 1e-6): converged only where they hold, whatever the
// outcome, and otherwise the condition that failed.
TEST(Fit, JudgesTheStopByTheFirstOrderConditions) {
  using constrained_newton::Outcome;
  const auto figures = [](bool finite, double gradient, double multiplier) {
    constrained_newton::FirstOrder f;
    f.finite = finite, f.projected_gradient = gradient, f.least_multiplier = multiplier;
    return f;
  };
  const struct {
    Outcome outcome;
    constrained_newton::FirstOrder f;
    FitStop stop;
  } cases[] = {
      {Outcome::converged, figures(true, 1e-9, INFINITY), FitStop::converged},
      {Outcome::converged, figures(true, 1e-9, -1e-9), FitStop::converged},
      {Outcome::converged, figures(true, 1e-3, 1.0), FitStop::gradient_not_zero},
      {Outcome::converged, figures(true, 1e-9, -1e-3), FitStop::multiplier_negative},
      {Outcome::converged, figures(true, 1e-3, -1e-3), FitStop::gradient_not_zero},
      {Outcome::converged, figures(false, 0.0, INFINITY), FitStop::not_finite_derivatives},
      {Outcome::not_finite, figures(true, 1e-9, INFINITY), FitStop::not_finite_derivatives},
      {Outcome::iteration_limit, figures(true, 1e-9, INFINITY), FitStop::iteration_limit},
      {Outcome::no_progress, figures(true, 1e-9, INFINITY), FitStop::converged},
      {Outcome::no_progress, figures(true, 1e-3, INFINITY), FitStop::no_progress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.stop));
    EXPECT_EQ(judge(c.outcome, c.f, 1e-6), c.stop);
  }
}

// A step's end put back onto the kept bounds: alpha = 0 exactly and as +0,
// the persistence bound by beta alone where alpha is held, and never an
// ulp outside it where both move.
TEST(Fit, StepsEndExactlyOnTheKeptBounds) {
  constrained_newton::Problem p;
  p.constraints[0] = {{0.0, -1.0, 0.0}, 0.0, 1e-13};
  p.constraints[1] = {{0.0, 1.0, 1.0}, 0.999999, 1e-13};
  p.count = 2;
  small_matrix::Vector3 x{0.5, 1e-17, 1.2};
  constrained_newton::onto_kept(p, {true, true, false, false}, x);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_FALSE(std::signbit(x[1]));
  EXPECT_EQ(x[2], 0.999999);
  EXPECT_EQ(x[0], 0.5);
  Random random{5};
  for (int k = 0; k < 1000; ++k) {
    small_matrix::Vector3 y{0.5, 0.999999 * random.uniform(), 0.3};
    constrained_newton::onto_kept(p, {false, true, false, false}, y);
    ASSERT_LE(y[1] + y[2], 0.999999) << y[1] << " " << y[2];
    EXPECT_GE(y[1] + y[2], std::nextafter(0.999999, 0.0));
  }
}

// Where the fit takes x to lie on each bound: within 1e-13 of its scale,
// relative for omega / v's bound (1e-12, or the least with omega normal),
// absolute for alpha, beta and the persistence.
TEST(Fit, TakesABoundToHoldWithinItsScale) {
  const constrained_newton::Problem p = fit_problem({}, 1000, 1.0);
  const constrained_newton::Problem tiny = fit_problem({}, 1000, 1e-300);
  const struct {
    const constrained_newton::Problem& p;
    int constraint;
    small_matrix::Vector3 x;
    bool holds;
  } cases[] = {
      {p, 0, {1e-12, 0.1, 0.8}, true},
      {p, 0, {1e-12 * (1 + 1e-14), 0.1, 0.8}, true},
      {p, 0, {1.05e-12, 0.1, 0.8}, false},
      {p, 0, {1e-12 * (1 + 1e-12), 0.1, 0.8}, false},
      {tiny, 0, {2.3e-8, 0.1, 0.8}, false},  // the least, 2.2e-8, where omega is normal
      {tiny, 0, {DBL_MIN / 1e-300 * (1 + 1e-15), 0.1, 0.8}, true},
      {p, 1, {0.1, 5e-14, 0.8}, true},
      {p, 1, {0.1, 2e-13, 0.8}, false},
      {p, 2, {0.1, 0.1, 5e-14}, true},
      {p, 3, {0.1, 0.1, 0.999999 - 0.1 - 5e-14}, true},
      {p, 3, {0.1, 0.1, 0.899}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.constraint << " at " << c.x[0] << " " << c.x[1] << " "
                                      << c.x[2]);
    EXPECT_EQ(c.p.constraints[c.constraint].holds_at(c.x), c.holds);
  }
  // The bound itself is omega's least normal value over such a variance.
  EXPECT_GE(-tiny.constraints[0].b * 1e-300, DBL_MIN);
  EXPECT_LT(-tiny.constraints[0].b * 1e-300, DBL_MIN * (1 + 1e-15));
}

}  // namespace
