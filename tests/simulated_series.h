#pragma once
// Simulated series for the tests: squared returns of a GARCH(1,1) path as
// the driver would pass them to likelihood(), and returns of the kinds of
// series on which the fit's s has its awkward basins.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "splitmix64.h"

inline std::vector<double> simulated_squares(std::size_t length, double scale,
                                             std::uint64_t seed) {
  Random random{seed};
  std::vector<double> squares(length);
  double h = 1.0;
  for (double& v : squares) {
    const double y = std::sqrt(h) * random.shock();
    h = 0.05 + 0.1 * y * y + 0.85 * h;
    v = (scale * y) * (scale * y);
  }
  return squares;
}

// garch: alpha 0.02 to 0.15, beta 0.8 to 0.97 (their sum below 0.995);
// white_noise: alpha = beta = 0; arch: alpha 0.05 to 0.6, beta 0;
// near_integrated: alpha 0.02 to 0.1, alpha + beta 0.995 to 0.9999;
// drifting: alpha 0.01 to 0.07, beta 0.5 to 0.9, the returns times
// e^(c t / n) with c from -1.5 to 1.5; zero_run: a garch path whose last
// 20 to 60 % (even seeds / 2) or a run of that length from a third of the
// way (odd ones) is zeros.  Odd seeds have Student-like shocks (4 degrees
// of freedom, variance 1), even ones Gaussian (Irwin-Hall); 300 days of
// burn-in, long-run variance 1.
enum class SeriesKind { garch, white_noise, arch, near_integrated, drifting, zero_run };

inline std::vector<double> simulated_series(SeriesKind kind, int n, std::uint64_t seed) {
  Random random{seed * 7919 + static_cast<std::uint64_t>(kind) * 0x5851F42D4C957F2Du};
  double alpha = 0.02 + 0.13 * random.uniform();
  double beta = std::min(0.8 + 0.17 * random.uniform(), 0.995 - alpha);
  double trend = 0.0, zeros = 0.0;
  switch (kind) {
    case SeriesKind::garch: break;
    case SeriesKind::white_noise: alpha = beta = 0.0; break;
    case SeriesKind::arch: alpha = 0.05 + 0.55 * random.uniform(), beta = 0.0; break;
    case SeriesKind::near_integrated:
      alpha = 0.02 + 0.08 * random.uniform();
      beta = 0.995 + 0.0049 * random.uniform() - alpha;
      break;
    case SeriesKind::drifting:
      alpha = 0.01 + 0.06 * random.uniform();
      beta = 0.5 + 0.4 * random.uniform();
      trend = -1.5 + 3.0 * random.uniform();
      break;
    case SeriesKind::zero_run: zeros = 0.2 + 0.4 * random.uniform(); break;
  }
  const bool fat_tailed = seed % 2 == 1;
  std::vector<double> y(n);
  double h = 1.0;
  for (int t = -300; t < n; ++t) {
    const double z = fat_tailed ? random.fat_tailed_shock() : random.shock();
    const double e = std::sqrt(h) * z;
    if (t >= 0) y[t] = e * std::exp(trend * t / n);
    h = (1.0 - alpha - beta) + alpha * e * e + beta * h;
  }
  const int run = static_cast<int>(zeros * n);
  const int from = seed % 4 < 2 ? n - run : n / 3;
  if (run > 0) std::fill(y.begin() + from, y.begin() + std::min(n, from + run), 0.0);
  return y;
}
