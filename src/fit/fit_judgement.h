#pragma once
// The stop a fit reports, from how its best run ended and the first-order
// figures at its estimate.
#include "constrained_newton.h"
#include "garch_fit.h"

// The stop of a fit whose best run ended with `outcome` at a point where the
// first-order figures are f: "converged" only where they hold, whatever
// rule ended the steps.
inline FitStop judge(constrained_newton::Outcome outcome,
                     const constrained_newton::FirstOrder& f, double tolerance) {
  using constrained_newton::Outcome;
  if (outcome == Outcome::not_finite || !f.finite) return FitStop::not_finite_derivatives;
  if (outcome == Outcome::iteration_limit) return FitStop::iteration_limit;
  const bool gradient_small = f.projected_gradient <= tolerance;
  const bool multipliers_right = f.least_multiplier >= -tolerance;
  if (gradient_small && multipliers_right) return FitStop::converged;
  if (outcome == Outcome::no_progress) return FitStop::no_progress;
  return gradient_small ? FitStop::multiplier_negative : FitStop::gradient_not_zero;
}

