#pragma once
// What the benchmark and the tests see of the fit beyond fit_garch11: the
// same fit on another likelihood kernel (the plain loop) or derivative pass
// (one that counts its calls), with the derivatives' recursions run one step
// after the other, or from other
// starts (the best grid point alone, or every one: a many-start reference).
#include <cstdint>

#include "constrained_newton.h"
#include "derivatives.h"
#include "garch_fit.h"

// Where Newton runs from: fit_garch11's own rule (automatic: every point,
// best first, on short series, the chosen points on the others), a few
// points chosen from the grid's scores, the best point alone, every point
// best first (runs may join or be abandoned), or a many-start reference
// with no run joined or abandoned: every point of the grid, or every point
// of it and of a denser one (dense).
enum class FitStarts { automatic, chosen, best_alone, every_best_first, every, dense };

using LikelihoodKernel = double (*)(double, double, double, double, const double*, std::int32_t);
using DerivativePass = Garch11Derivatives (*)(const Garch11Parameters&, double, const double*,
                                              std::int32_t, bool, bool);

struct FitMachinery {
  LikelihoodKernel likelihood;
  bool sequential_derivatives = false;
  FitStarts starts = FitStarts::automatic;
  // The start grid scored in one pass (grid_scores.h), or point by point by
  // `likelihood`.
  bool grid_together = true;
  DerivativePass derivatives = garch11_derivatives;
};

// The constraints, tolerances and limits Newton runs under for n values of
// start variance v, in the scaled parameters (omega / v, alpha, beta).
constrained_newton::Problem fit_problem(const FitOptions& options, std::int32_t n, double v);

FitResult fit_garch11_with(const double* y, std::int32_t n, const FitOptions& options,
                           const FitMachinery& machinery);
