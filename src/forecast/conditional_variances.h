#pragma once
// The conditional variances of a fitted GARCH(1,1) over its series, by
// exactly the kernel's recursion: what a fit's estimate says of each date,
// and of the next.
#include <cstdint>
#include <vector>

#include "garch_fit.h"

// h_1 .. h_n of y_0 .. y_(n-1) under p, from h_0 = start_variance (the fit's
// FitResult::start_variance, vvar(y)): u = fma(h_(t-1), beta, omega), then
// h_t = fma(y_(t-1)^2, alpha, u), y^2 rounded as y * y, each step as the
// kernel takes it.  Element t - 1 is h_t; the last, h_n, is the forecast of
// the next date's variance.  Empty for n < 1.
std::vector<double> conditional_variances(const double* y, std::int32_t n,
                                          const Garch11Parameters& p, double start_variance);

// y_t / sqrt(h_t) for t = 1 .. n-1 (element t - 1), variances as above (at
// least its first n - 1 elements); empty for n < 2 or fewer variances.  y_0
// has none: its h_0 is the sample variance, not a conditional one, as in the
// likelihood's sum.
std::vector<double> standardized_residuals(const double* y, std::int32_t n,
                                           const std::vector<double>& variances);

// The two calls above in one pass, keeping only what a forecast needs and
// allocating nothing: returns h_n and writes y_t / sqrt(h_t) for t = 1 ..
// n-1 to residuals[t - 1], the same bits.  n >= 1.
double next_variance_and_residuals(const double* y, std::int32_t n, const Garch11Parameters& p,
                                   double start_variance, double* residuals);

// How many windows the pass below takes side by side: 8 where the build
// has AVX-512, 4 with AVX2, 1 elsewhere.
int side_by_side_windows();

// next_variance_and_residuals for side_by_side_windows() windows at once,
// those of successive dates: window j is y[j .. j + n - 1] (moving) or
// y[0 .. n + j - 1] (expanding), under parameters p[j] from
// start_variances[j].  Writes its h at its end to next_variances[j] and its
// residual of y_t to residuals[(t - 1) * side_by_side_windows() + j], each
// the bits of the pass on that window alone.  n >= 1; residuals holds
// (n - 1) rows of side_by_side_windows(), expanding n + side_by_side_windows() - 2.
void next_variances_and_residuals_side_by_side(const double* y, std::int32_t n, bool expanding,
                                               const Garch11Parameters* p,
                                               const double* start_variances,
                                               double* next_variances, double* residuals);
