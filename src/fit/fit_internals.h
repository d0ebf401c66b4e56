#pragma once
// What the benchmark and the tests see of the fit beyond fit_garch11: the
// same fit on another likelihood kernel (the plain loop), with the
// derivatives' recursions run one step after the other, or from more of the
// start grid's points (a many-start reference).
#include <cstdint>

#include "garch_fit.h"

// The start grid's points, and how many of them fit_garch11 runs Newton from.
constexpr int fit_grid_points = 16;
constexpr int fit_starts = 3;

using LikelihoodKernel = double (*)(double, double, double, double, const double*, std::int32_t);

struct FitMachinery {
  LikelihoodKernel likelihood;
  bool sequential_derivatives = false;
  int starts = fit_starts;  // Newton runs from the best `starts` of the grid's points
};

FitResult fit_garch11_with(const double* y, std::int32_t n, const FitOptions& options,
                           const FitMachinery& machinery);
