#include "garch_fit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <numbers>
#include <vector>

#include "constrained_newton.h"
#include "derivatives.h"
#include "fit_internals.h"
#include "fit_statistics.h"
#include "likelihood.h"
#include "vvar.h"

namespace {

using constrained_newton::Point;
using small_matrix::Vector3;

// The fit works in x = (omega / v, alpha, beta), v the start variance: s is
// the same function of x for a series and for the series times any factor
// (less (n - 1) ln factor^2), so raw and percent returns take the same
// steps, and the Hessian's entries are of comparable size.
class ScaledObjective {
 public:
  ScaledObjective(const std::vector<double>& y2, double v, const FitMachinery& machinery)
      : y2_(y2), v_(v), machinery_(machinery) {}

  Garch11Parameters parameters(const Vector3& x) const { return {x[0] * v_, x[1], x[2]}; }

  double value(const Vector3& x) const {
    const Garch11Parameters p = parameters(x);
    return machinery_.likelihood(p.omega, p.alpha, p.beta, v_, y2_.data(), count());
  }

  Garch11Derivatives derivatives(const Vector3& x, bool with_score_outer) const {
    return garch11_derivatives(parameters(x), v_, y2_.data(), count(), with_score_outer,
                               machinery_.sequential_derivatives);
  }

  void add_derivatives(Point& at) const {
    const Garch11Derivatives d = derivatives(at.x, false);
    const double scale[3] = {v_, 1.0, 1.0};  // d omega / d x0 = v
    for (int i = 0; i < 3; ++i) {
      at.gradient[i] = d.gradient[i] * scale[i];
      for (int j = 0; j < 3; ++j) at.hessian[i][j] = d.hessian[i][j] * scale[i] * scale[j];
    }
  }

 private:
  std::int32_t count() const { return static_cast<std::int32_t>(y2_.size()); }
  const std::vector<double>& y2_;
  const double v_;
  const FitMachinery& machinery_;
};

// The smallest omega / v the fit tries: far below any fitted value (omega / v
// is 1 - alpha - beta when the long-run variance is v), and far above the
// smallest normal omega for any start variance the fit accepts.
constexpr double min_scaled_omega = 1e-12;

// The start grid, in persistence p = alpha + beta and alpha, with omega / v = 1 - p
// (the long-run variance equal to v): 16 points from a weakly persistent
// series with small shocks to a nearly integrated one with large shocks.
constexpr double grid_persistence[] = {0.6, 0.85, 0.95, 0.99};
constexpr double grid_alpha[] = {0.03, 0.07, 0.12, 0.2};
static_assert(std::size(grid_persistence) * std::size(grid_alpha) == fit_grid_points);

constrained_newton::Problem problem(const FitOptions& options, std::int32_t n) {
  constrained_newton::Problem p;
  p.constraints[0] = {{-1.0, 0.0, 0.0}, -min_scaled_omega};
  p.constraints[1] = {{0.0, -1.0, 0.0}, 0.0};
  p.constraints[2] = {{0.0, 0.0, -1.0}, 0.0};
  p.constraints[3] = {{0.0, 1.0, 1.0}, options.max_persistence};
  p.count = 4;
  // The terms of s are of order 1 in x (each of y2/h and ln h - ln v), so s
  // carries rounding of about n ulps of 1 and a parameter error d shows as
  // about n d^2 in the decrement.  1e-20 n puts the estimate within about
  // 1e-10 before the last step, which squares it.
  const double terms = static_cast<double>(n - 1);
  p.decrement_tolerance = 1e-20 * terms;
  p.noise_level = 1e-13 * terms;
  p.at_bound_tolerance = 1e-13;
  p.max_iterations = options.max_iterations;
  return p;
}

const char* stop_text(FitStop stop) {
  switch (stop) {
    case FitStop::converged: return "converged";
    case FitStop::iteration_limit: return "iteration limit reached";
    case FitStop::no_progress: return "no step lowers s, and the optimality conditions do not hold";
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
  r.s = r.log_likelihood = nan;
  r.se = r.se_hessian = r.estimate;
  for (Matrix3* m : {&r.covariance, &r.covariance_hessian})
    for (auto& row : *m) row.fill(nan);
  r.persistence = r.long_run_variance = r.half_life = nan;
  r.stop = stop;
  r.message = detail;
  return r;
}

std::string describe(const FitResult& r, double decrement) {
  char text[200];
  if (r.stop == FitStop::converged)
    std::snprintf(text, sizeof text, "converged (Newton decrement %.1e)", decrement);
  else
    std::snprintf(text, sizeof text, "%s (Newton decrement %.1e)", stop_text(r.stop), decrement);
  std::string message = text;
  if (r.alpha_at_zero) message += "; alpha at 0";
  if (r.beta_at_zero) message += "; beta at 0";
  if (r.persistence_at_bound) message += "; alpha + beta at the persistence bound";
  return message;
}

}  // namespace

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
      std::snprintf(text, sizeof text, "the square of value %d is not finite",
                    static_cast<int>(i + 1));
      return refused(FitStop::not_finite, text);
    }
  }
  const double v = vvar(y, static_cast<std::uint32_t>(n));
  if (!std::isfinite(v)) return refused(FitStop::not_finite, "the sample variance is not finite");
  if (v == 0.0) return refused(FitStop::zero_variance, "the sample variance is 0");
  if (!(v * min_scaled_omega >= DBL_MIN))
    return refused(FitStop::zero_variance, "the sample variance is too small to fit");

  ScaledObjective objective(y2, v, machinery);
  const constrained_newton::Problem p = problem(options, n);

  // The grid, scored by s alone.
  std::vector<Point> grid;
  for (double persistence : grid_persistence)
    for (double alpha : grid_alpha) {
      const double capped = std::min(persistence, options.max_persistence);
      Point point;
      point.x = {std::max(1.0 - capped, min_scaled_omega), std::min(alpha, capped),
                 capped - std::min(alpha, capped)};
      point.s = objective.value(point.x);
      grid.push_back(point);
    }
  int evaluations = static_cast<int>(grid.size());
  // NaN scores last.
  std::stable_sort(grid.begin(), grid.end(), [](const Point& a, const Point& b) {
    return a.s < b.s || (!std::isnan(a.s) && std::isnan(b.s));
  });

  constrained_newton::Result best;
  bool have_best = false;
  int iterations = 0;
  // Newton runs from the best few grid points: from the best alone a fit of
  // simulated series ended at a worse local optimum about once in a
  // thousand.  A later run that comes within 1e-3 of the best optimum so
  // far (in x) stops there: Newton from so close converges to it.
  constrained_newton::Problem run_problem = p;
  run_problem.join_radius = 1e-3;
  using constrained_newton::Outcome;
  for (int start = 0; start < std::min(machinery.starts, fit_grid_points); ++start) {
    const constrained_newton::Result run =
        constrained_newton::minimise(run_problem, objective, grid[start]);
    iterations += run.iterations;
    evaluations += run.evaluations;
    if (run.outcome == Outcome::joined) continue;
    const bool converged = run.outcome == Outcome::converged;
    const bool best_converged = have_best && best.outcome == Outcome::converged;
    const bool better = !have_best || converged > best_converged ||
                        (converged == best_converged && run.at.s < best.at.s);
    if (better) best = run, have_best = true;
    if (best.outcome == Outcome::converged) {
      run_problem.has_join = true;
      run_problem.join = best.at.x;
    }
  }

  FitResult result;
  result.estimate = objective.parameters(best.at.x);
  result.s = best.at.s;
  result.log_likelihood =
      -(result.s + static_cast<double>(n - 1) * std::log(2.0 * std::numbers::pi)) / 2.0;
  switch (best.outcome) {
    case constrained_newton::Outcome::converged: result.stop = FitStop::converged; break;
    case constrained_newton::Outcome::iteration_limit: result.stop = FitStop::iteration_limit; break;
    case constrained_newton::Outcome::no_progress:
    case constrained_newton::Outcome::joined: result.stop = FitStop::no_progress; break;
  }
  result.converged = result.stop == FitStop::converged;
  result.alpha_at_zero = best.at.x[1] <= p.at_bound_tolerance;
  result.beta_at_zero = best.at.x[2] <= p.at_bound_tolerance;
  result.persistence_at_bound = p.constraints[3].slack(best.at.x) <= p.at_bound_tolerance;
  const bool omega_at_bound = p.constraints[0].slack(best.at.x) <= p.at_bound_tolerance * min_scaled_omega;
  result.iterations = iterations;
  result.evaluations = evaluations + 1;
  const Garch11Derivatives d = objective.derivatives(best.at.x, true);
  fill_covariances(result, d.hessian, d.score_outer,
                   {omega_at_bound, result.alpha_at_zero || result.persistence_at_bound,
                    result.beta_at_zero || result.persistence_at_bound});
  fill_persistence(result);
  result.message = describe(result, best.decrement);
  return result;
}

FitResult fit_garch11(const double* y, std::int32_t n, const FitOptions& options) {
  return fit_garch11_with(y, n, options, {likelihood});
}
