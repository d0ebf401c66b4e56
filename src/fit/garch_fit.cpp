#include "garch_fit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "constrained_newton.h"
#include "derivatives.h"
#include "fit_internals.h"
#include "fit_judgement.h"
#include "fit_starts.h"
#include "fit_statistics.h"
#include "fit_warm_rule.h"
#include "grid_scores.h"
#include "likelihood.h"
#include "vector_kernel_gate.h"
#include "vvar.h"

namespace {

using constrained_newton::Point;
using fit_starts::min_scaled_omega;
using small_matrix::Vector3;

// The fit works in x = (omega / v, alpha, beta), v the start variance: s is
// the same function of x for a series and for the series times any factor
// (less (n - 1) ln factor^2), so raw and percent returns take the same
// steps, and the Hessian's entries are of comparable size.  It runs on the
// series in units (unit_factor) in which v is near 1, so that neither the
// derivatives nor their products overflow or flush to zero whatever the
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

// The warm starts taken into the feasible region (x only; s unset), the
// first fit_max_optima of them, so that the fit's work stays bounded; any
// that is not finite is left out.
std::vector<Point> warm_points(const FitOptions& options, double least_omega) {
  std::vector<Point> points;
  for (const ScaledGarch11Parameters& w : options.warm_starts) {
    if (static_cast<int>(points.size()) == fit_max_optima) break;
    if (!(std::isfinite(w.omega_over_variance) && std::isfinite(w.alpha) && std::isfinite(w.beta)))
      continue;
    const double alpha = std::clamp(w.alpha, 0.0, options.max_persistence);
    const double beta = std::clamp(w.beta, 0.0, options.max_persistence - alpha);
    Point warm;
    warm.x = {std::max(w.omega_over_variance, least_omega), alpha, beta};
    points.push_back(warm);
  }
  return points;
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
  // The squares and their largest in a pass without branches (a square is
  // finite where its value is and its value's magnitude is below 1.3e154);
  // a series with one that is not is then searched for the first.
  std::vector<double> y2(n);
  bool finite = true;
  double largest_square = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    y2[i] = y[i] * y[i];  // as the program squares them
    finite &= y2[i] <= DBL_MAX;
    largest_square = largest_square < y2[i] ? y2[i] : largest_square;
  }
  for (std::int32_t i = 0; i < n && !finite; ++i) {
    if (!std::isfinite(y[i])) {
      char text[100];
      std::snprintf(text, sizeof text, "value %d is not finite", static_cast<int>(i + 1));
      return refused(FitStop::not_finite, text);
    }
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
  const double factor = unit_factor(v, largest_square);
  const bool rescaled = factor != 1.0;
  const double fit_v = v * factor * factor;
  if (rescaled)
    for (double& square : y2) square = square * factor * factor;
  ScaledObjective objective(y2, fit_v, machinery);
  const constrained_newton::Problem p = fit_problem(options, n, v);

  const auto zeros = static_cast<std::int32_t>(std::count(y2.begin(), y2.end(), 0.0));
  const FitStarts strategy = fit_starts::resolve(machinery.starts, n, zeros);
  std::vector<Point> grid;
  int evaluations = 0;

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
  // Runs, one after another, keeping the best end (a converged one before
  // any other) and joining or abandoning later runs against it, and every
  // distinct converged end: ends within the join radius of each other (in
  // x) are one optimum, as a run that comes that near joins it.
  struct Runs {
    constrained_newton::Problem problem;
    constrained_newton::Result best;
    bool have_best = false;
    std::vector<Point> optima;
    // Whether `run` is better than the best so far.
    bool better(const constrained_newton::Result& run) const {
      const bool converged = run.outcome == Outcome::converged;
      const bool best_converged = have_best && best.outcome == Outcome::converged;
      return !have_best || converged > best_converged ||
             (converged == best_converged && run.at.s < best.at.s);
    }
    // A converged end, as a new optimum or as the lower end of a known one.
    void add_optimum(const Point& at) {
      for (Point& known : optima) {
        double distance = 0.0;
        for (int i = 0; i < 3; ++i) distance = std::max(distance, std::fabs(at.x[i] - known.x[i]));
        if (distance <= problem.join_radius) {
          if (at.s < known.s) known = at;
          return;
        }
      }
      optima.push_back(at);
    }
    // Another set of runs' best end, where better, and its optima.
    void take(const Runs& other) {
      if (other.have_best && better(other.best)) best = other.best, have_best = true;
      for (const Point& at : other.optima) add_optimum(at);
    }
  };
  int iterations = 0;
  const auto run_from = [&](Runs& runs, const Point& start) {
    const constrained_newton::Result run = constrained_newton::minimise(runs.problem, objective, start);
    iterations += run.iterations;
    evaluations += run.evaluations;
    if (run.outcome == Outcome::joined || run.outcome == Outcome::abandoned) return;
    if (run.outcome == Outcome::converged) runs.add_optimum(run.at);
    if (runs.better(run)) runs.best = run, runs.have_best = true;
    if (runs.best.outcome == Outcome::converged && !reference) {
      runs.problem.has_join = true;
      runs.problem.join = runs.best.at.x;
      runs.problem.join_s = runs.best.at.s;
    }
  };
  const auto run_grid = [&](Runs& runs, const std::vector<int>& points) {
    for (int i : points) {
      // A run's s is the kernel's from its start on: its steps are tested
      // against the start's s, and a run that takes none ends with it.
      // Into the feasible region where omega's bound is above the grid's least
      // omega / v (a variance below 2.2e-296).
      Point from = grid[i];
      const bool raised = from.x[0] < least_omega;
      from.x[0] = std::max(from.x[0], least_omega);
      if (raised || machinery.grid_together) {
        from.s = objective.value(from.x);
        ++evaluations;
      }
      run_from(runs, from);
    }
  };
  // A warm start's run: full Newton steps on the derivatives alone where
  // they converge and its end meets the first-order conditions (its
  // derivatives, with the score outer products, kept for the estimate),
  // else Newton's line-searched steps from it.  Each on its own: none joins
  // another, so each one's optimum is carried on, whichever is best.
  struct Polished {
    Vector3 x;
    Garch11Derivatives derivatives;
    bool with_score_outer;
  };
  std::vector<Polished> polished;
  Runs runs{run_problem};
  const auto run_warm = [&](Point from) {
    Runs alone{run_problem};
    Garch11Derivatives last;
    bool last_with_outer = false;
    const auto derive = [&](Point& at, bool likely_last) {
      last = objective.derivatives(at.x, likely_last);
      last_with_outer = likely_last;
      at.gradient = last.gradient;
      at.hessian = last.hessian;
    };
    constrained_newton::Result run =
        constrained_newton::polish(p, fit_warm_rule::polish_rule, derive, from.x);
    evaluations += run.evaluations;
    iterations += run.iterations;
    const double terms = static_cast<double>(n - 1);
    if (run.outcome == Outcome::converged &&
        judge(run.outcome, constrained_newton::first_order(p, run.at, terms),
              fit_gradient_tolerance) == FitStop::converged) {
      run.at.s = objective.value(run.at.x);
      ++evaluations;
      polished.push_back({run.at.x, last, last_with_outer});
      alone.add_optimum(run.at);
      alone.best = run, alone.have_best = true;
    } else {
      from.s = objective.value(from.x);
      ++evaluations;
      run_from(alone, from);
    }
    runs.take(alone);
  };
  const auto polished_end = [&](const Vector3& x) -> const Polished* {
    for (const Polished& end : polished)
      if (end.x == x) return &end;
    return nullptr;
  };

  // The best warm start runs first, and where fit_warm_rule allows, its end
  // is the estimate, beside the other warm starts near it on the start
  // grid's pass and the runs from the grid's new starts, if any.  Otherwise
  // the full check: the grid's pass, the other warm starts near the warm
  // optimum, and the cold fit's runs, as they would run without the warm
  // starts.  The best end of all is taken; the warm starts that did not run
  // are carried on as they were.
  const std::vector<Point> warm = warm_points(options, least_omega);
  std::vector<Point> carried(warm.begin() + std::min<std::size_t>(1, warm.size()), warm.end());
  const auto score_grid = [&] {
    grid = fit_starts::start_grid(n, options.max_persistence, strategy);
    const std::size_t grid_size = grid.size();
    grid.insert(grid.end(), carried.begin(), carried.end());
    // Scored together, each point counts as one evaluation (the pass over the
    // fit's 21 points takes about what 5 evaluations of the kernel do on Zen 3).
    if (machinery.grid_together)
      objective.score_together(grid);
    else
      for (Point& point : grid) point.s = objective.value(point.x);
    evaluations += static_cast<int>(grid.size());
    std::copy(grid.begin() + static_cast<std::ptrdiff_t>(grid_size), grid.end(), carried.begin());
    grid.resize(grid_size);
  };
  enum class Check { skipped, new_starts, full };
  Check check = Check::full;
  std::vector<int> started;  // the cold fit's starts on the scored grid
  std::vector<int> new_starts;
  if (!warm.empty()) {
    run_warm(warm.front());
    if (runs.have_best && polished_end(runs.best.at.x) &&
        fit_warm_rule::ordinary_newest(y2[n - 1], fit_v) &&
        fit_warm_rule::may_skip_check(p, options.check, runs.best.at)) {
      score_grid();
      started = fit_starts::choose(grid, n, zeros, strategy);
      if (!fit_warm_rule::watched_near(options.check, grid, runs.best.at.s, n)) {
        new_starts = fit_warm_rule::new_starts(options.check, started);
        check = new_starts.empty() ? Check::skipped : Check::new_starts;
      }
    }
  }
  if (grid.empty()) {
    score_grid();
    started = fit_starts::choose(grid, n, zeros, strategy);
  }
  std::vector<Point> not_run;
  const bool warm_converged = runs.have_best && runs.best.outcome == Outcome::converged;
  for (const Point& other : carried) {
    if (!warm_converged || fit_warm_rule::near_warm(other.s, runs.best.at.s, n))
      run_warm(other);
    else
      not_run.push_back(other);
  }
  if (check == Check::new_starts) {
    // Each run from a new start joins the best end so far, or is abandoned
    // against it, as the cold fit's later runs do against its best.
    runs.problem.has_join = true;
    runs.problem.join = runs.best.at.x;
    runs.problem.join_s = runs.best.at.s;
    run_grid(runs, new_starts);
  } else if (check == Check::full) {
    Runs cold{run_problem};
    run_grid(cold, started);
    runs.take(cold);
  }
  const constrained_newton::Result& best = runs.best;

  // The estimate judged by its own derivatives, which also give its
  // covariances; its s is the kernel's on the series as given.
  const Polished* polished_best = polished_end(best.at.x);
  const Polished* reused =
      polished_best && polished_best->with_score_outer ? polished_best : nullptr;
  const Garch11Derivatives d = reused ? reused->derivatives : objective.derivatives(best.at.x, true);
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
  std::vector<Point>& optima = runs.optima;
  std::stable_sort(optima.begin(), optima.end(),
                   [](const Point& a, const Point& b) { return a.s < b.s; });
  if (optima.size() > fit_max_optima) optima.resize(fit_max_optima);
  for (const Point& at : optima) result.optima.push_back({at.x[0], at.x[1], at.x[2]});
  for (const Point& at : not_run)
    if (result.optima.size() < fit_max_optima) result.optima.push_back({at.x[0], at.x[1], at.x[2]});
  if (check == Check::full) {
    double runner_up = INFINITY;
    for (const Point& at : optima)
      if (at.x != x) runner_up = std::min(runner_up, at.s);
    result.check = fit_warm_rule::made_check(grid, started, best.at.s, runner_up, n);
  } else {
    result.check = fit_warm_rule::checked_new_starts(options.check, new_starts);
  }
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
  result.evaluations = evaluations + !reused + rescaled;  // the final derivatives and s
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
