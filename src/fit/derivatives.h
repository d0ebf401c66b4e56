#pragma once
// The gradient and Hessian of the fit's objective
//   s(omega, alpha, beta) = sum over t = 1 .. n-1 of y2[t] / h_t + ln h_t,
//   h_t = omega + alpha y2[t-1] + beta h_(t-1),  h_0 = the start variance,
// by their recursions: with theta = (omega, alpha, beta),
//   dh_t/dtheta = (1, y2[t-1], h_(t-1)) + beta dh_(t-1)/dtheta,
// and, h being linear in omega and alpha, the only second derivatives that
// are not zero are those with beta:
//   d2h_t/dbeta dtheta = dh_(t-1)/dtheta (twice for theta = beta) + beta d2h_(t-1)/dbeta dtheta,
// all 0 at t = 0 (the start variance does not depend on theta).  Each term's
// derivatives follow from l(h) = y2 / h + ln h:
//   l' = (1 - y2/h) / h,  l'' = (2 y2/h - 1) / h^2,
//   grad l_t = l' dh_t,   hess l_t = l'' dh_t dh_t^T + l' d2h_t.
#include <cstdint>

#include "garch_fit.h"

struct Garch11Derivatives {
  std::array<double, 3> gradient{};  // of s: omega, alpha, beta
  Matrix3 hessian{};
  // The sum of the outer products of the terms' gradients, sum grad l_t
  // grad l_t^T (the middle of the robust covariance); filled only when
  // asked for.
  Matrix3 score_outer{};
};

// The derivatives at p over y2[0 .. n-1] (n >= 2), the recursions cut into
// chunks run side by side in the build's vector lanes where that pays, one
// after the other elsewhere (derivative_chains.h), and always with
// sequential.
Garch11Derivatives garch11_derivatives(const Garch11Parameters& p, double start_variance,
                                       const double* y2, std::int32_t n, bool with_score_outer,
                                       bool sequential = false);
