#include "garch_fit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <numbers>
#include <vector>

#include "constrained_newton.h"
#include "derivatives.h"
#include "fit_internals.h"
#include "fit_judgement.h"
#include "fit_statistics.h"
#include "grid_scores.h"
#include "likelihood.h"
#include "vector_kernel_gate.h"
#include "vvar.h"

namespace {

using constrained_newton::Point;
using small_matrix::Vector3;

// The fit works in x = (omega / v, alpha, beta), v the start variance: s is
// the same function of x for a series and for the series times any factor
// (less (n - 1) ln factor^2), so raw and percent returns take the same
// steps, and the Hessian's entries are of comparable size.  It runs on the
// series in units (rescaled_series) in which v is near 1, so that neither
// the derivatives nor their products overflow or flush to zero whatever the
// series' scale.
class ScaledObjective {
 public:
  ScaledObjective(const std::vector<double>& y2, double v, const FitMachinery& machinery)
      : y2_(y2), v_(v), machinery_(machinery) {}

  // In the units of the series the objective runs on.
  Garch11Parameters parameters(const Vector3& x) const { return {x[0] * v_, x[1], x[2]}; }

  double value(const Vector3& x) const {
    const Garch11Parameters p = parameters(x);
    return machinery_.likelihood(p.omega, p.alpha, p.beta, v_, y2_.data(), count());
  }

  // s at each point's x, into its s, all in one pass over the series
  // (grid_scores.h): not the kernel's bits, but within about the rounding
  // that s carries anyway.  In the lanes the build's kernel uses, with the
  // vector log where the kernel has it.
  void score_together(std::vector<Point>& points) const {
    using L = lanes::NativeLanes;
#if GARCH_VECTOR_LIKELIHOOD
    using Log = grid_scores::VectorLog<L>;
#else
    using Log = grid_scores::LibraryLog<L>;
#endif
    const int count = static_cast<int>(points.size());
    std::vector<double> omega(count), alpha(count), beta(count), s(count);
    for (int i = 0; i < count; ++i) {
      const Garch11Parameters p = parameters(points[i].x);
      omega[i] = p.omega, alpha[i] = p.alpha, beta[i] = p.beta;
    }
    grid_scores::score_points<L, Log>(omega.data(), alpha.data(), beta.data(), count, v_,
                                      y2_.data(), this->count(), s.data());
    for (int i = 0; i < count; ++i) points[i].s = s[i];
  }

  // The derivatives of s with respect to x (d omega / d x0 = v).
  Garch11Derivatives derivatives(const Vector3& x, bool with_score_outer) const {
    Garch11Derivatives d = machinery_.derivatives(parameters(x), v_, y2_.data(), count(),
                                                  with_score_outer,
                                                  machinery_.sequential_derivatives);
    const double scale[3] = {v_, 1.0, 1.0};
    for (int i = 0; i < 3; ++i) {
      d.gradient[i] *= scale[i];
      for (int j = 0; j < 3; ++j) {
        d.hessian[i][j] *= scale[i] * scale[j];
        d.score_outer[i][j] *= scale[i] * scale[j];
      }
    }
    return d;
  }

  void add_derivatives(Point& at) const {
    const Garch11Derivatives d = derivatives(at.x, false);
    at.gradient = d.gradient;
    at.hessian = d.hessian;
  }

 private:
  std::int32_t count() const { return static_cast<std::int32_t>(y2_.size()); }
  const std::vector<double>& y2_;
  const double v_;
  const FitMachinery& machinery_;
};

// The power of two 4^-j by which the fit's units differ from the series':
// j the integer that brings v into [0.5, 2), or nearer 1 only as far as
// keeps every square below 2^1000 (a series whose mean square is 2^1000
// times its variance).  A power of two: every square and v keep their
// digits exactly, and so do the kernel's variances, quotients and the
// derivatives (only the logarithms shift, by j ln 4 each); a square that
// falls below the smallest normal double is one so far below v that its
// term's quotient is flushed to zero at the series' own scale as well.
// Returned as 2^-j, to be applied twice: each factor is a normal double for
// any |j| <= 512.
double unit_factor(double v, double largest_square) {
  int v_exponent, square_exponent;
  std::frexp(v, &v_exponent);  // v = m 2^e, m in [0.5, 1)
  std::frexp(largest_square, &square_exponent);
  const int j = std::max(static_cast<int>(std::floor(v_exponent / 2.0)),
                         static_cast<int>(std::ceil((square_exponent - 1000) / 2.0)));
  return std::ldexp(1.0, -j);
}

// The smallest omega / v the fit tries: far below any fitted value (omega / v
// is 1 - alpha - beta when the long-run variance is v), and far above the
// smallest normal omega for any start variance the fit accepts.
constexpr double min_scaled_omega = 1e-12;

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

// A constraint's slack at most 1e-13 of its scale puts x on it: alpha,
// beta and the persistence are of order 1, omega / v's bound is 1e-12 (a
// step stopped there puts x on it exactly).
constexpr double at_bound_tolerance = 1e-13;

// omega / v's least value for start variance v: 1e-12, or where 1e-12 v
// would not be a normal double (v below 2.2e-296), the least x whose
// x v is.
double least_scaled_omega(double v) {
  if (v * min_scaled_omega >= DBL_MIN) return min_scaled_omega;
  double x = DBL_MIN / v;
  while (!(x * v >= DBL_MIN)) x = std::nextafter(x, INFINITY);
  return x;
}

// Below this least omega / v the fit refuses the series: a bound so high
// would constrain fits (omega / v is 1 - alpha - beta at a long-run
// variance of v).
constexpr double max_least_scaled_omega = 1e-6;

constrained_newton::Problem problem(const FitOptions& options, std::int32_t n, double least_omega) {
  constrained_newton::Problem p;
  p.constraints[0] = {{-1.0, 0.0, 0.0}, -least_omega, at_bound_tolerance * least_omega};
  p.constraints[1] = {{0.0, -1.0, 0.0}, 0.0, at_bound_tolerance};
  p.constraints[2] = {{0.0, 0.0, -1.0}, 0.0, at_bound_tolerance};
  p.constraints[3] = {{0.0, 1.0, 1.0}, options.max_persistence, at_bound_tolerance};
  p.count = 4;
  // The terms of s are of order 1 in x (each of y2/h and ln h - ln v), so s
  // carries rounding of about n ulps of 1 and a parameter error d shows as
  // about n d^2 in the decrement.  1e-20 n puts the estimate within about
  // 1e-10 before the last step, which squares it.
  const double terms = static_cast<double>(n - 1);
  p.decrement_tolerance = 1e-20 * terms;
  p.noise_level = 1e-13 * terms;
  p.max_iterations = options.max_iterations;
  return p;
}

const char* stop_text(FitStop stop) {
  switch (stop) {
    case FitStop::converged: return "converged";
    case FitStop::iteration_limit: return "iteration limit reached";
    case FitStop::no_progress: return "no step lowers s, and the optimality conditions do not hold";
    case FitStop::not_finite_derivatives:
      return "the derivatives of s are not finite where the fit would go on";
    case FitStop::gradient_not_zero:
      return "the steps stopped, but the gradient on the free parameters is not zero";
    case FitStop::multiplier_negative:
      return "the steps stopped on a bound, but s falls into the region from it";
    case FitStop::too_few_values: return "too few values";
    case FitStop::not_finite: return "not finite";
    case FitStop::zero_variance: return "the sample variance is 0";
    case FitStop::invalid_options: return "invalid options";
  }
  return "";
}

FitResult refused(FitStop stop, const char* detail) {
  FitResult r;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  r.estimate = {nan, nan, nan};
  r.scaled_estimate = {nan, nan, nan};
  r.start_variance = nan;
  r.s = r.log_likelihood = nan;
  r.se = r.se_hessian = r.estimate;
  for (Matrix3* m : {&r.covariance, &r.covariance_hessian})
    for (auto& row : *m) row.fill(nan);
  r.persistence = r.long_run_variance = r.half_life = nan;
  r.stop = stop;
  r.message = detail;
  return r;
}

const char* const constraint_names[] = {"omega's lower bound", "alpha = 0", "beta = 0",
                                        "the persistence bound"};

// The stop, the Newton decrement, the first-order figures where they failed,
// the bounds, the squares flushed to zero.
std::string describe(const FitResult& r, double decrement, const constrained_newton::FirstOrder& f,
                     double tolerance, int flushed_squares) {
  char text[300];
  std::snprintf(text, sizeof text, "%s (Newton decrement %.1e)", stop_text(r.stop), decrement);
  std::string message = text;
  if (r.stop == FitStop::gradient_not_zero) {
    std::snprintf(text, sizeof text, "; projected gradient %.1e relative, above %.1e",
                  f.projected_gradient, tolerance);
    message += text;
  }
  if (r.stop == FitStop::multiplier_negative) {
    std::snprintf(text, sizeof text, "; the multiplier of %s is %.1e relative, below -%.1e",
                  constraint_names[f.least_multiplier_constraint], f.least_multiplier, tolerance);
    message += text;
  }
  if (r.alpha_at_zero) message += "; alpha at 0";
  if (r.beta_at_zero) message += "; beta at 0";
  if (r.persistence_at_bound) message += "; alpha + beta at the persistence bound";
  if (r.omega_at_bound) message += "; omega at its lower bound";
  if (flushed_squares > 0) {
    std::snprintf(text, sizeof text,
                  "; %d squares below the smallest normal double (2.2e-308) counted as 0",
                  flushed_squares);
    message += text;
  }
  return message;
}

}  // namespace

constrained_newton::Problem fit_problem(const FitOptions& options, std::int32_t n, double v) {
  return problem(options, n, least_scaled_omega(v));
}

FitResult fit_garch11_with(const double* y, std::int32_t n, const FitOptions& options,
                           const FitMachinery& machinery) {
  if (!(options.max_persistence > 0.0 && options.max_persistence < 1.0) ||
      options.max_iterations < 1)
    return refused(FitStop::invalid_options,
                   "invalid options: max_persistence must lie in (0, 1) and max_iterations be "
                   "at least 1");
  if (n < fit_min_values) {
    char text[100];
    std::snprintf(text, sizeof text, "too few values: %d, a fit needs at least %d",
                  static_cast<int>(std::max<std::int32_t>(n, 0)), fit_min_values);
    return refused(FitStop::too_few_values, text);
  }
  std::vector<double> y2(n);
  for (std::int32_t i = 0; i < n; ++i) {
    if (!std::isfinite(y[i])) {
      char text[100];
      std::snprintf(text, sizeof text, "value %d is not finite", static_cast<int>(i + 1));
      return refused(FitStop::not_finite, text);
    }
    y2[i] = y[i] * y[i];  // as the program squares them
    if (!std::isfinite(y2[i])) {
      char text[100];
      std::snprintf(text, sizeof text,
                    "the square of value %d is not finite (the largest double is 1.8e308)",
                    static_cast<int>(i + 1));
      return refused(FitStop::not_finite, text);
    }
  }
  const double v = vvar(y, static_cast<std::uint32_t>(n));
  if (!std::isfinite(v)) return refused(FitStop::not_finite, "the sample variance is not finite");
  if (v == 0.0) return refused(FitStop::zero_variance, "the sample variance is 0");
  // omega is at least 1e-12 v, and must be a normal double.
  const double least_omega = least_scaled_omega(v);
  if (!(least_omega <= max_least_scaled_omega)) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "the sample variance is too small to fit: %.3g, below %.3g, where omega's "
                  "least normal value would be above 1e-6 of it",
                  v, DBL_MIN / max_least_scaled_omega);
    return refused(FitStop::zero_variance, text);
  }
  int flushed_squares = 0;
  for (std::int32_t i = 0; i < n; ++i) flushed_squares += y2[i] == 0.0 && y[i] != 0.0;

  // The squares in the fit's units, in place: the series' own are made
  // again for its s at the end.
  const double factor = unit_factor(v, *std::max_element(y2.begin(), y2.end()));
  const bool rescaled = factor != 1.0;
  const double fit_v = v * factor * factor;
  if (rescaled)
    for (double& square : y2) square = square * factor * factor;
  ScaledObjective objective(y2, fit_v, machinery);
  const constrained_newton::Problem p = fit_problem(options, n, v);

  FitStarts strategy = machinery.starts;
  if (strategy == FitStarts::automatic)
    strategy = n < every_start_below ? FitStarts::every_best_first : FitStarts::chosen;
  const bool from_every_point = strategy == FitStarts::every_best_first ||
                                strategy == FitStarts::every || strategy == FitStarts::dense;

  // The grid, scored by s alone; grid[i] for i < stationary_points is
  // row i / 4 (persistence), column i % 4 (alpha); then the drifting
  // points, then those with beta = 0; then, where Newton runs from every
  // point, those with beta = 0 and weak shocks, and for the reference the
  // dense points.
  std::vector<Point> grid;
  const auto add_point = [&](double scaled_omega, double alpha, double beta) {
    Point point;
    point.x = {std::max(scaled_omega, min_scaled_omega), alpha, beta};
    grid.push_back(point);
  };
  // omega / v = 1 - persistence: the long-run variance at v.
  const auto add_stationary_point = [&](double persistence, double alpha) {
    const double capped = std::min(persistence, options.max_persistence);
    add_point(1.0 - capped, std::min(alpha, capped), capped - std::min(alpha, capped));
  };
  const double drift_beta = std::min(1.0 - 1.0 / static_cast<double>(n - 1), options.max_persistence);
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
  // Scored together, each point counts as one evaluation (the pass over the
  // fit's 21 points takes about what 5 evaluations of the kernel do on Zen 3).
  if (machinery.grid_together)
    objective.score_together(grid);
  else
    for (Point& point : grid) point.s = objective.value(point.x);
  int evaluations = static_cast<int>(grid.size());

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

  // A warm start runs first, the grid's starts after it; it is taken into
  // the feasible region (a finite one: any other is ignored).
  const int scored_points = static_cast<int>(grid.size());
  if (options.warm_start) {
    const ScaledGarch11Parameters& w = *options.warm_start;
    if (std::isfinite(w.omega_over_variance) && std::isfinite(w.alpha) && std::isfinite(w.beta)) {
      const double alpha = std::clamp(w.alpha, 0.0, options.max_persistence);
      const double beta = std::clamp(w.beta, 0.0, options.max_persistence - alpha);
      Point warm;
      warm.x = {std::max(w.omega_over_variance, min_scaled_omega), alpha, beta};
      warm.s = objective.value(warm.x);
      ++evaluations;
      grid.push_back(warm);
      starts.insert(starts.begin(), scored_points);
    }
  }

  constrained_newton::Result best;
  bool have_best = false;
  int iterations = 0;
  // A later run that comes within 1e-3 of the best optimum so far (in x),
  // or whose full Newton step would take it from within 0.1 to a quarter as
  // far, stops there: Newton from there converges to it; one whose
  // quadratic model cannot come below that optimum is abandoned.  The reference's
  // runs (every point) go on to the strictest convergence.
  constrained_newton::Problem run_problem = p;
  run_problem.join_radius = 1e-3;
  run_problem.join_reach = 0.1;
  const bool reference = strategy == FitStarts::every || strategy == FitStarts::dense;
  if (!reference) run_problem.step_tolerance = 1e-5;
  using constrained_newton::Outcome;
  for (int start : starts) {
    // A run's s is the kernel's from its start on: its steps are tested
    // against the start's s, and a run that takes none ends with it.
    // Into the feasible region where omega's bound is above the grid's least
    // omega / v (a variance below 2.2e-296).
    Point from = grid[start];
    const bool raised = from.x[0] < least_omega;
    from.x[0] = std::max(from.x[0], least_omega);
    if (raised || (machinery.grid_together && start < scored_points)) {
      from.s = objective.value(from.x);
      ++evaluations;
    }
    const constrained_newton::Result run = constrained_newton::minimise(run_problem, objective, from);
    iterations += run.iterations;
    evaluations += run.evaluations;
    if (run.outcome == Outcome::joined || run.outcome == Outcome::abandoned) continue;
    const bool converged = run.outcome == Outcome::converged;
    const bool best_converged = have_best && best.outcome == Outcome::converged;
    const bool better = !have_best || converged > best_converged ||
                        (converged == best_converged && run.at.s < best.at.s);
    if (better) best = run, have_best = true;
    if (best.outcome == Outcome::converged && !reference) {
      run_problem.has_join = true;
      run_problem.join = best.at.x;
      run_problem.join_s = best.at.s;
    }
  }

  // The estimate judged by its own derivatives, which also give its
  // covariances; its s is the kernel's on the series as given.
  const Garch11Derivatives d = objective.derivatives(best.at.x, true);
  Point final_point = best.at;
  final_point.gradient = d.gradient;
  final_point.hessian = d.hessian;
  const constrained_newton::FirstOrder first_order =
      constrained_newton::first_order(p, final_point, static_cast<double>(n - 1));
  const double tolerance = fit_gradient_tolerance;

  FitResult result;
  const Vector3& x = best.at.x;
  result.estimate = {x[0] * v, x[1], x[2]};
  result.scaled_estimate = {x[0], x[1], x[2]};
  result.start_variance = v;
  // A run's s is the kernel's at its x; in the series' own units (no
  // rescaling) it is already the kernel's s of the series as given.
  if (rescaled)
    for (std::int32_t i = 0; i < n; ++i) y2[i] = y[i] * y[i];
  result.s = rescaled ? machinery.likelihood(result.estimate.omega, x[1], x[2], v, y2.data(), n)
                      : best.at.s;
  result.log_likelihood =
      -(result.s + static_cast<double>(n - 1) * std::log(2.0 * std::numbers::pi)) / 2.0;
  result.stop = judge(best.outcome, first_order, tolerance);
  result.converged = result.stop == FitStop::converged;
  result.omega_at_bound = p.constraints[0].holds_at(x);
  result.alpha_at_zero = p.constraints[1].holds_at(x);
  result.beta_at_zero = p.constraints[2].holds_at(x);
  result.persistence_at_bound = p.constraints[3].holds_at(x);
  result.iterations = iterations;
  result.evaluations = evaluations + 1 + rescaled;  // the final derivatives and s
  fill_covariances(result, d.hessian, d.score_outer, {v, 1.0, 1.0},
                   {result.omega_at_bound, result.alpha_at_zero || result.persistence_at_bound,
                    result.beta_at_zero || result.persistence_at_bound});
  fill_persistence(result);
  result.message = describe(result, best.decrement, first_order, tolerance, flushed_squares);
  return result;
}

FitResult fit_garch11(const double* y, std::int32_t n, const FitOptions& options) {
  return fit_garch11_with(y, n, options, {likelihood});
}
