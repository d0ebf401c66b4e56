#include "conditional_variances.h"

#include <cmath>
#include <cstddef>

#include "date_lanes.h"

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

int side_by_side_windows() { return date_lanes::Lanes::width; }

void next_variances_and_residuals_side_by_side(const double* y, std::int32_t n,
                                               const Garch11Parameters* p,
                                               const double* start_variances,
                                               double* next_variances, double* residuals) {
  using L = date_lanes::Lanes;
  double omega[L::width], alpha[L::width], beta[L::width];
  for (int j = 0; j < L::width; ++j) {
    omega[j] = p[j].omega;
    alpha[j] = p[j].alpha;
    beta[j] = p[j].beta;
  }
  const L::V w = L::load(omega), a = L::load(alpha), b = L::load(beta);
  // Lane j reads y[j + t]: the windows' values at the same step are
  // neighbours, one load a step; the chains run side by side, each a lane.
  const auto step = [&](L::V h, const double* values) {
    const L::V shock = L::load(values);
    return L::fma(L::mul(shock, shock), a, L::fma(h, b, w));
  };
  L::V h = L::load(start_variances);
  for (std::int32_t t = 1; t < n; ++t) {
    h = step(h, y + (t - 1));
    L::store(residuals + static_cast<std::ptrdiff_t>(t - 1) * L::width,
             L::div(L::load(y + t), L::sqrt(h)));
  }
  L::store(next_variances, step(h, y + (n - 1)));
}
