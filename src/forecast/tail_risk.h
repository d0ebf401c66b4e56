#pragma once
// Value at risk and expected shortfall of the next return at a level p in
// (0, 0.5], both as returns (negative where the tail is a loss): the p
// quantile of the return's distribution, and its mean below that quantile.
#include <vector>

struct TailRisk {
  double value_at_risk = 0.0;
  double expected_shortfall = 0.0;
};

// Both ways at one level.
struct LevelRisk {
  TailRisk gaussian;  // the return Gaussian with variance h
  TailRisk filtered;  // filtered historical simulation: the standardized residuals' own tail, times sqrt(h)
};

// Phi^-1(p), the standard normal quantile, for p in (0, 1).
double normal_quantile(double p);

// sqrt(h) Phi^-1(p), and -sqrt(h) phi(Phi^-1(p)) / p.
TailRisk gaussian_tail_risk(double variance, double level);

// The empirical p quantile of the residuals times sqrt(h), and the mean of
// the residuals at or below it times sqrt(h); the quantile's definition is
// stated where it is computed.  residuals: the window's standardized
// residuals, any order, at least one.
TailRisk filtered_tail_risk(double variance, const std::vector<double>& residuals, double level);

// Both ways at each level, the residuals ordered once.
std::vector<LevelRisk> tail_risks(double variance, const std::vector<double>& residuals,
                                  const std::vector<double>& levels);
