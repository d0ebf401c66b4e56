// fit_garch11 against the multi-precision optimum of s on simulated series
// (reference/make_fit_reference.py), on scaled copies of a series, on bad
// input, and for the same bits on every call and thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "fit_internals.h"
#include "fit_reference_file.h"
#include "garch_fit.h"
#include "likelihood.h"
#include "simulated_series.h"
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
    const bool alpha = has("alpha"), beta = has("beta"), persistence = has("persistence");
    EXPECT_EQ(r.alpha_at_zero, alpha);
    EXPECT_EQ(r.beta_at_zero, beta);
    EXPECT_EQ(r.persistence_at_bound, persistence);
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
    // Both standard errors NaN exactly for the parameters on a bound.
    const bool on_bound[3] = {false, alpha || persistence, beta || persistence};
    const double se[3] = {r.se.omega, r.se.alpha, r.se.beta};
    const double se_hessian[3] = {r.se_hessian.omega, r.se_hessian.alpha, r.se_hessian.beta};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(std::isnan(se[i]), on_bound[i]) << i;
      EXPECT_EQ(std::isnan(se_hessian[i]), on_bound[i]) << i;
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

// Series of each kind on which one rule of the fit's starts decides the
// optimum: without it the fit ends in a worse basin than the many-start
// reference's (found among 200 seeds of each kind at 100 to 5000 values).
TEST(Fit, EveryKindOfSeriesReachesTheOptimumOfTheDenseReference) {
  using K = SeriesKind;
  struct Case {
    const char* rule;
    SeriesKind kind;
    int n;
    unsigned seed;
  } cases[] = {
      {"a persistence row's or shock column's best point", K::white_noise, 1000, 2},
      {"a persistence row's or shock column's best point", K::white_noise, 5000, 16},
      {"a persistence row's or shock column's best point", K::garch, 1000, 35},
      {"a persistence row's or shock column's best point", K::arch, 250, 51},
      {"a persistence row's or shock column's best point", K::near_integrated, 500, 87},
      {"a persistence row's or shock column's best point", K::drifting, 1000, 21},
      {"a row's or column's best point beside a start, below 1000 values", K::near_integrated,
       250, 112},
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
  };
  for (const Case& c : cases) {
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
    EXPECT_EQ(cold.scaled_estimate.omega_over_variance, cold.estimate.omega / cold.start_variance);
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

// A warm refit of an unchanged window runs from the warm start alone when
// the grid's best point is far above its optimum: a third of the cold
// fit's iterations or fewer, the same optimum.
TEST(Fit, WarmRefitOfAnUnchangedWindowSkipsTheColdRuns) {
  for (const char* name : {"gaussian", "fat_tailed"}) {
    SCOPED_TRACE(name);
    const std::vector<double>& y = reference_series(name).y;
    const FitResult cold = fit(y);
    FitOptions options;
    options.warm_starts = {cold.scaled_estimate};
    const FitResult warm = fit(y, options);
    ASSERT_TRUE(warm.converged) << warm.message;
    EXPECT_NEAR(warm.s, cold.s, 1e-12 * std::fabs(cold.s));
    EXPECT_LT(3 * warm.iterations, cold.iterations) << warm.iterations << " against " << cold.iterations;
    EXPECT_LT(warm.evaluations, cold.evaluations);
  }
}

// Daily refits of a 1000-value window, each warm from every optimum the
// last one found, end at their window's cold optimum where the best moves
// to another basin: on the GARCH series to one the last refits found (at
// the 14th refit, and back: warm from the last estimate alone the 14th
// ended above it, the other basin unseen since the refit that left it);
// on the drifting one to a basin none found, s lower by 24, where the
// grid's best point lies 0.00093 a term above the warm optimum, at a
// persistence 0.27 higher.
TEST(Fit, WarmRefitsFollowTheBestBasin) {
  constexpr int window = 1000;
  struct Case {
    const char* rule;
    SeriesKind kind;
    int n;
    unsigned seed;
    int first, last;  // the windows refitted: y[k .. k + 999] for k from first to last
  } cases[] = {
      {"every optimum carried", SeriesKind::garch, 1030, 2, 1, 30},
      {"the grid's best point towards another basin", SeriesKind::drifting, 1300, 19, 80, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const std::vector<double> y = simulated_series(c.kind, c.n, c.seed);
    FitResult last = fit_garch11(y.data() + c.first - 1, window);
    std::size_t most_carried = 0;
    for (int k = c.first; k <= c.last; ++k) {
      SCOPED_TRACE(k);
      const FitResult cold = fit_garch11(y.data() + k, window);
      FitOptions options;
      options.warm_starts = last.optima;
      most_carried = std::max(most_carried, last.optima.size());
      last = fit_garch11(y.data() + k, window, options);
      ASSERT_TRUE(last.converged) << last.message;
      EXPECT_LE(last.s, cold.s + 1e-7 * std::fabs(cold.s));
      EXPECT_EQ(last.optima.front().beta, last.scaled_estimate.beta);
    }
    if (c.kind == SeriesKind::garch) EXPECT_GE(most_carried, 2u);
  }
}

// A warm start at a worse local optimum of the window (where the best grid
// point alone leads): the cold fit's runs follow, each case by one of the
// rules, and the cold optimum is the end.
TEST(Fit, WarmStartAtAWorseOptimumFallsBackToTheColdRuns) {
  struct Case {
    const char* rule;
    SeriesKind kind;
    int n;
    unsigned seed;
  } cases[] = {
      {"the grid's best point near the warm optimum", SeriesKind::garch, 1000, 140},
      {"the warm optimum on a bound (beta = 0)", SeriesKind::drifting, 500, 19},
      {"the warm optimum's weak shock weight", SeriesKind::white_noise, 5000, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const std::vector<double> y = simulated_series(c.kind, c.n, c.seed);
    const FitResult cold = fit(y);
    const FitResult alone = fit_from(y, FitStarts::best_alone);
    ASSERT_GT(alone.s, cold.s + 0.05);  // the warm start still lies in a worse basin
    FitOptions options;
    options.warm_starts = {alone.scaled_estimate};
    const FitResult warm = fit(y, options);
    EXPECT_TRUE(warm.converged) << warm.message;
    EXPECT_NEAR(warm.s, cold.s, 1e-12 * std::fabs(cold.s));
    EXPECT_NEAR(warm.estimate.beta, cold.estimate.beta, 1e-7);
    EXPECT_GT(warm.evaluations, cold.evaluations);  // the warm run, then the cold ones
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
      {"variance too small", std::vector<double>{1e-150, -1e-150, 1e-150, -1e-150, 1e-150, 2e-150,
                                                 -1e-150, 1e-150, -3e-150, 1e-150},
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

}  // namespace
