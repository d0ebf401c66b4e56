#include "variance_forecast.h"

#include <cmath>
#include <cstddef>

VarianceForecast forecast_variance(double next_variance, const Garch11Parameters& p, int horizon) {
  VarianceForecast f;
  if (horizon < 1) return f;
  f.path.resize(static_cast<std::size_t>(horizon));
  double h = next_variance;
  for (std::size_t k = 0; k < f.path.size(); ++k) {
    f.path[k] = h;
    f.sum = f.sum + h;
    // E[y^2] = h one step on: the kernel's fusions with h in y^2's place.
    h = std::fma(h, p.alpha, std::fma(h, p.beta, p.omega));
  }
  return f;
}
