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

namespace {

using Lanes = date_lanes::Lanes;

// Lane j reads y[j + i] (moving: the windows' values at a step are
// neighbours, one load) or y[i] (expanding: one value for every lane, the
// windows one value longer lane by lane).  The chains run side by side,
// each a lane; a lane's steps past the end of its expanding window are
// done but never read.
template <bool expanding>
void side_by_side(const double* y, std::int32_t n, const Garch11Parameters* p,
                  const double* start_variances, double* next_variances, double* residuals) {
  constexpr int width = Lanes::width;
  double omega[width], alpha[width], beta[width];
  for (int j = 0; j < width; ++j) {
    omega[j] = p[j].omega;
    alpha[j] = p[j].alpha;
    beta[j] = p[j].beta;
  }
  const Lanes::V w = Lanes::load(omega), a = Lanes::load(alpha), b = Lanes::load(beta);
  const auto values = [y](std::int32_t i) {
    if constexpr (expanding)
      return Lanes::broadcast(y[i]);
    else
      return Lanes::load(y + i);
  };
  const auto step = [&](Lanes::V h, std::int32_t i) {
    const Lanes::V shock = values(i);
    return Lanes::fma(Lanes::mul(shock, shock), a, Lanes::fma(h, b, w));
  };
  // The longest window's count; an expanding window j ends at step n + j.
  const std::int32_t longest = expanding ? n + width - 1 : n;
  Lanes::V h = Lanes::load(start_variances);
  for (std::int32_t t = 1; t < longest; ++t) {
    h = step(h, t - 1);
    if (expanding && t >= n) {
      double lanes[width];
      Lanes::store(lanes, h);
      next_variances[t - n] = lanes[t - n];
    }
    Lanes::store(residuals + static_cast<std::ptrdiff_t>(t - 1) * width,
                 Lanes::div(values(t), Lanes::sqrt(h)));
  }
  h = step(h, longest - 1);
  if constexpr (expanding) {
    double lanes[width];
    Lanes::store(lanes, h);
    next_variances[width - 1] = lanes[width - 1];
  } else {
    Lanes::store(next_variances, h);
  }
}

}  // namespace

void next_variances_and_residuals_side_by_side(const double* y, std::int32_t n, bool expanding,
                                               const Garch11Parameters* p,
                                               const double* start_variances,
                                               double* next_variances, double* residuals) {
  if (expanding)
    side_by_side<true>(y, n, p, start_variances, next_variances, residuals);
  else
    side_by_side<false>(y, n, p, start_variances, next_variances, residuals);
}
