#pragma once
// Maximum-likelihood estimation of GARCH(1,1) on the benchmark's own
// objective:
//   s(omega, alpha, beta) = likelihood(omega, alpha, beta, vvar(y), y^2, n),
// the sum over t = 1 .. n-1 of y2[t] / h_t + ln h_t with h_0 the sample
// variance, evaluated by the exact kernel.  The Gaussian log-likelihood is
// -(s + (n - 1) ln 2 pi) / 2, so minimising s maximises it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct Garch11Parameters {
  double omega = 0.0;  // constant term
  double alpha = 0.0;  // weight of the last squared return (shock weight)
  double beta = 0.0;   // weight of the last variance (variance weight)
};

using Matrix3 = std::array<std::array<double, 3>, 3>;  // rows and columns: omega, alpha, beta

// The parameters as the fit moves them: omega divided by the start variance
// v (the series' sample variance), alpha and beta.  s is the same function
// of these for a series and for the series times any factor, so an estimate
// in these terms carries over to another window of a series whatever its
// variance.
struct ScaledGarch11Parameters {
  double omega_over_variance = 0.0;
  double alpha = 0.0;
  double beta = 0.0;
};

// What a walk's last full check of a refit (the start grid scored and the
// cold fit's runs made beside the warm ones) hands on, from refit to refit
// as FitResult::check to FitOptions::check: a warm refit may skip the check
// while refits_left > 0, its optimum is identified, its newest value is
// ordinary, no watched grid point has come near it and the cold fit would
// start from none of the grid's points but those it started from
// (fit_warm_rule.h).
struct WarmCheck {
  // The grid points its masks can name; a larger grid is not carried (every
  // refit checks).
  static constexpr int mask_points = 32;
  int refits_left = 0;        // refits that may still skip it; 0: the next refit checks
  std::uint32_t watched = 0;  // the start grid's points watched at each refit, bit i point i
  std::uint32_t started = 0;  // the start grid's points its cold runs started from
};

struct FitOptions {
  // The fit keeps alpha + beta <= max_persistence: 1 would make the long-run
  // variance infinite.
  double max_persistence = 0.999999;
  int max_iterations = 100;
  // A refit's starts: an earlier fit's FitResult::optima (or any points in
  // scaled terms; the first fit_max_optima are taken), from which Newton
  // runs first; or none, a cold fit from the start grid alone.
  std::vector<ScaledGarch11Parameters> warm_starts;
  // With warm_starts, the last refit's FitResult::check; the default checks.
  WarmCheck check;
};

// Why the fit stopped.  Any stop from converged to multiplier_negative comes
// with an estimate (the best point the fit reached); the others refuse the
// input.
enum class FitStop {
  converged,           // the first-order conditions hold to the tolerance (fit_gradient_tolerance)
  iteration_limit,     // max_iterations reached first
  no_progress,         // no step lowers s and the conditions do not hold
  not_finite_derivatives,  // the gradient or Hessian of s is not finite where the fit would
                           // go on: it cannot finish
  gradient_not_zero,   // the iterations stopped, but the gradient on the free parameters
                       // is above the tolerance
  multiplier_negative,  // the iterations stopped on a bound whose multiplier says that s
                        // falls into the feasible region
  too_few_values,      // n is below what a fit needs
  not_finite,          // a value of y is a NaN or an infinity
  zero_variance,       // the sample variance is 0 (a constant or all-zero series), or
                       // too small to fit (below 2.2e-302: omega's least normal value
                       // would be above 1e-6 of it)
  invalid_options,     // max_persistence outside (0, 1) or max_iterations below 1
};

// The most local optima a FitResult carries.
constexpr int fit_max_optima = 4;

// Whether the fit stopped with an estimate (rather than refusing the data).
constexpr bool has_estimate(FitStop stop) {
  switch (stop) {
    case FitStop::converged:
    case FitStop::iteration_limit:
    case FitStop::no_progress:
    case FitStop::not_finite_derivatives:
    case FitStop::gradient_not_zero:
    case FitStop::multiplier_negative: return true;
    case FitStop::too_few_values:
    case FitStop::not_finite:
    case FitStop::zero_variance:
    case FitStop::invalid_options: return false;
  }
  return false;
}

// The fewest values a fit takes (below it, FitStop::too_few_values).
constexpr std::int32_t fit_min_values = 10;

// "converged" needs, at the estimate, in the scaled parameters
// x = (omega / v, alpha, beta): finite derivatives; along each direction u
// of an orthonormal basis of the subspace that the bounds holding there
// leave free, a gradient |u . g| at most this times the larger of n - 1
// (the count of terms) and the curvature u^T H u (what a parameter error of
// 1e-6 makes of the gradient where s is sharply curved, as it is with beta
// near 1); and each such bound's multiplier (along its unit normal) at least
// minus as much, relative alike.  Fits that stopped by their steps' rule
// meet it with a margin of 100 (measured largest: 9e-9 on 2500 simulated
// series of 40 to 5000 values).
constexpr double fit_gradient_tolerance = 1e-6;

struct FitResult {
  Garch11Parameters estimate;
  ScaledGarch11Parameters scaled_estimate;  // the estimate with omega / start_variance
  // The distinct local optima the fit's runs converged at, in scaled terms,
  // best first (the estimate, when it converged), then the warm starts that
  // did not run (as they were given), at most fit_max_optima: a refit of
  // the next window warm from them sees a switch between these basins.
  std::vector<ScaledGarch11Parameters> optima;
  // The full check in force after this fit: its own (refits_left counting
  // the refits that may skip the next one), or, where it skipped it, the
  // options' with one refit fewer left.
  WarmCheck check;
  double start_variance = 0.0;  // v = vvar(y), the recursion's h_0
  double s = 0.0;               // the kernel's double at the estimate
  double log_likelihood = 0.0;  // -(s + (n - 1) ln 2 pi) / 2
  bool converged = false;
  FitStop stop = FitStop::converged;
  std::string message;          // one line for people, saying why it stopped
  // Which constraints hold with equality at the estimate.
  bool alpha_at_zero = false;
  bool beta_at_zero = false;
  bool persistence_at_bound = false;  // alpha + beta == max_persistence
  bool omega_at_bound = false;        // omega / v at the fit's least value, 1e-12 (or, for a
                                      // variance below 2.2e-296, the least with omega normal)
  int iterations = 0;
  // Evaluations of s, with or without derivatives: the start grid's points
  // one each (scored together, in one pass, with the warm starts other than
  // the first; once, whether a warm refit skips the check or not),
  // each Newton run's start one more (the kernel's s there), then each step
  // and derivative pass, and at the end the derivatives at the estimate
  // (unless a warm start's run left them there) and, where the fit ran in
  // rescaled units, s of the series as given.  With G grid points, W warm
  // starts and R line-searched runs (each grid point's and each warm
  // start's at most), at most G + 8 W + R (2 + 41 max_iterations) + 2
  // (each warm start's run on the derivatives alone at most 6 passes and
  // its end's s), of which R (1 + max_iterations) + 6 W + 1 derivative
  // passes; iterations at most R max_iterations + 6 W.
  int evaluations = 0;
  // Standard errors: robust (the quasi-maximum-likelihood sandwich
  // H^-1 B H^-1) and from the Hessian alone; NaN where undefined (for
  // example a parameter on a bound).
  Garch11Parameters se;
  Garch11Parameters se_hessian;
  Matrix3 covariance{};          // robust
  Matrix3 covariance_hessian{};
  double persistence = 0.0;        // alpha + beta
  double long_run_variance = 0.0;  // omega / (1 - alpha - beta)
  double half_life = 0.0;          // ln 0.5 / ln(alpha + beta), in steps
};

// Fits y[0 .. n-1].  Pure: the same bits for the same input on every call
// and on every thread.
FitResult fit_garch11(const double* y, std::int32_t n, const FitOptions& options = {});
