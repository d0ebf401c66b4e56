#pragma once
// What the benchmark and the tests see of the fit beyond fit_garch11: the
// same fit on another likelihood kernel (the plain loop) or with the
// derivatives' recursions run one step after the other.
#include <cstdint>

#include "garch_fit.h"

using LikelihoodKernel = double (*)(double, double, double, double, const double*, std::int32_t);

struct FitMachinery {
  LikelihoodKernel likelihood;
  bool sequential_derivatives = false;
};

FitResult fit_garch11_with(const double* y, std::int32_t n, const FitOptions& options,
                           const FitMachinery& machinery);
