#pragma once
#include <cmath>
#include <cstdint>

// splitmix64: a small generator that gives the same stream on every platform,
// for test inputs.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // In [0, 1), from the top 53 bits.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }
  // Sum of twelve uniforms less six: mean 0, variance 1.
  double shock() {
    double s = -6.0;
    for (int i = 0; i < 12; ++i) s += uniform();
    return s;
  }
  // A Student-like shock, 4 degrees of freedom, scaled to variance 1: a
  // shock over the root mean square of four more, over the square root of 2.
  double fat_tailed_shock() {
    const double z = shock();
    double chi = 0.0;
    for (int k = 0; k < 4; ++k) {
      const double g = shock();
      chi += g * g;
    }
    return z / std::sqrt(chi / 4.0) / std::sqrt(2.0);
  }
};
