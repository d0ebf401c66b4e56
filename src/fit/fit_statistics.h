#pragma once
// The quantities a fit reports beside its estimate.
#include <array>

#include "garch_fit.h"

// Fills the standard errors and covariances of `result` from the Hessian of
// s and the sum of the terms' score outer products at the estimate, both in
// parameters x with theta_i = unit[i] x_i (the fit's omega / v, alpha,
// beta: in them neither overflows for any scale of the series).
// on_bound[i]: parameter i (omega, alpha, beta) takes part in a constraint
// that holds at the estimate; its row and column are NaN, and the others
// are those of the estimate with it held there.  Both matrices are exactly
// symmetric.
void fill_covariances(FitResult& result, const Matrix3& hessian, const Matrix3& score_outer,
                      const std::array<double, 3>& unit, const std::array<bool, 3>& on_bound);

// Persistence, long-run variance and half-life of the estimate.
void fill_persistence(FitResult& result);
