#include "conditional_variances.h"

#include <cmath>
#include <cstddef>

std::vector<double> conditional_variances(const double* y, std::int32_t n,
                                          const Garch11Parameters& p, double start_variance) {
  std::vector<double> h;
  if (n < 1) return h;
  h.resize(static_cast<std::size_t>(n));
  double previous = start_variance;
  for (std::int32_t t = 1; t <= n; ++t) {
    // The kernel's two roundings in its order: the variance term onto omega
    // first, then the shock term onto that.
    const double y2 = y[t - 1] * y[t - 1];
    const double u = std::fma(previous, p.beta, p.omega);
    previous = std::fma(y2, p.alpha, u);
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
