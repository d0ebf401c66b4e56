#pragma once
// Variance forecasts k steps ahead: the recursion with each future y^2
// replaced by its expectation, the variance itself.
#include <vector>

#include "garch_fit.h"

struct VarianceForecast {
  std::vector<double> path;  // h_n .. h_(n+H-1): the variances of the next H returns
  double sum = 0.0;          // their sum in index order: the variance of the H-day return
};

// From next_variance = h_n: h' = fma(h, alpha, fma(h, beta, omega)), the
// kernel's two fused multiply-adds with y^2 replaced by h; the sum from 0
// by one addition a step, in index order.  Empty, with sum 0, for a horizon
// below 1.
VarianceForecast forecast_variance(double next_variance, const Garch11Parameters& p, int horizon);
