#include "conditional_variances.h"

#include <cmath>
#include <cstddef>

namespace {

// h_t from h_(t-1) and y_(t-1): the kernel's two roundings in its order, the
// variance term onto omega first, then the shock term onto that.
inline double next_variance(double previous, double y, const Garch11Parameters& p) {
  const double y2 = y * y;
  const double u = std::fma(previous, p.beta, p.omega);
  return std::fma(y2, p.alpha, u);
}

}  // namespace

std::vector<double> conditional_variances(const double* y, std::int32_t n,
                                          const Garch11Parameters& p, double start_variance) {
  std::vector<double> h;
  if (n < 1) return h;
  h.resize(static_cast<std::size_t>(n));
  double previous = start_variance;
  for (std::int32_t t = 1; t <= n; ++t) {
    previous = next_variance(previous, y[t - 1], p);
    h[static_cast<std::size_t>(t - 1)] = previous;
  }
  return h;
}

std::vector<double> standardized_residuals(const double* y, std::int32_t n,
                                           const std::vector<double>& variances) {
  std::vector<double> z;
  if (n < 2 || variances.size() < static_cast<std::size_t>(n - 1)) return z;
  z.resize(static_cast<std::size_t>(n - 1));
  for (std::int32_t t = 1; t < n; ++t)
    z[static_cast<std::size_t>(t - 1)] =
        y[t] / std::sqrt(variances[static_cast<std::size_t>(t - 1)]);
  return z;
}

double next_variance_and_residuals(const double* y, std::int32_t n, const Garch11Parameters& p,
                                   double start_variance, double* residuals) {
  // The recursion is one chain of dependent roundings; each residual hangs
  // off it and overlaps the next steps.
  double h = start_variance;
  for (std::int32_t t = 1; t < n; ++t) {
    h = next_variance(h, y[t - 1], p);
    residuals[t - 1] = y[t] / std::sqrt(h);
  }
  return next_variance(h, y[n - 1], p);
}
