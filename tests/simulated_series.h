#pragma once
// Squared returns of a simulated GARCH(1,1) path with long-run variance
// scale^2, as the driver would pass them to likelihood().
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
