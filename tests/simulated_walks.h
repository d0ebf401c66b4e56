#pragma once
// The series that warm refits are measured and tested on (bench/warm_refits.cpp,
// tests/fit_test.cpp): simulated GARCH(1,1) paths, long-run variance 1, 500
// days of burn-in, Gaussian or Student-like shocks from a fixed seed.
#include <cmath>
#include <cstdint>
#include <vector>

#include "splitmix64.h"

struct WalkKind {
  const char* name;
  double alpha, beta;              // the first half's parameters
  double later_alpha, later_beta;  // the second half's
  bool fat_tailed = false;         // Student-like shocks (4 degrees of freedom), not Gaussian
};

// steady (alpha 0.05, beta 0.93), changing (alpha 0.03, beta 0.95 for the
// first half, then alpha 0.15, beta 0.6), integrated (alpha 0.06, beta
// 0.9395), white (white noise), fat-tailed (alpha 0.08, beta 0.9, Student
// shocks).
inline constexpr WalkKind walk_kinds[] = {
    {"steady", 0.05, 0.93, 0.05, 0.93},
    {"changing", 0.03, 0.95, 0.15, 0.6},
    {"integrated", 0.06, 0.9395, 0.06, 0.9395},
    {"white", 0.0, 0.0, 0.0, 0.0},
    {"fat-tailed", 0.08, 0.9, 0.08, 0.9, true},
};

// The walk of `days` values of that kind and seed (its half-way change at
// days / 2).
inline std::vector<double> simulated_walk(const WalkKind& w, int days, int seed) {
  Random random{20270103u + static_cast<std::uint64_t>(seed)};
  std::vector<double> y(static_cast<std::size_t>(days));
  double h = 1.0;
  for (int t = -500; t < days; ++t) {
    const bool later = t >= days / 2;
    const double alpha = later ? w.later_alpha : w.alpha, beta = later ? w.later_beta : w.beta;
    const double r = std::sqrt(h) * (w.fat_tailed ? random.fat_tailed_shock() : random.shock());
    if (t >= 0) y[static_cast<std::size_t>(t)] = r;
    h = (1.0 - alpha - beta) + alpha * r * r + beta * h;
  }
  return y;
}
