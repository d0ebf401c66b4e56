#pragma once
// Value at risk and expected shortfall of the next return at a level p in
// (0, 0.5], both as returns (negative where the tail is a loss): the p
// quantile of the return's distribution, and its mean below that quantile.
#include <cstddef>
#include <limits>
#include <vector>

struct TailRisk {
  double value_at_risk = 0.0;
  double expected_shortfall = 0.0;
};

// Both ways at one level.
struct LevelRisk {
  TailRisk gaussian;  // the return Gaussian with variance h
  TailRisk filtered;  // filtered historical simulation: the standardized residuals' own tail, times
                      // sqrt(h)
};

// Phi^-1(p), the standard normal quantile (Wichura's AS 241), within about
// 1e-15 relative for p in [1e-300, 1); -inf at 0, +inf at 1, NaN outside
// [0, 1]; Phi^-1(1 - p) = -Phi^-1(p) bit for bit where 1 - p is exact.
// A subnormal p counts as 0 where the process flushes subnormals.
double normal_quantile(double p);

// sqrt(h) z and -sqrt(h) phi(z) / p, z = Phi^-1(p).  Every level outside
// (0, 0.5] gives NaN, both ways.
TailRisk gaussian_tail_risk(double variance, double level);

// Filtered historical simulation over m residuals: with k = ceil(p m), at
// least 1, the value at risk is sqrt(h) times the k-th smallest residual
// (the inverse of their empirical distribution function at p), the
// shortfall sqrt(h) times the mean of the k smallest, summed from the
// smallest up.  ceil(p m) is that of the decimal the double p stands for
// (0.07 of 100 is 7).  residuals: the window's standardized residuals, in
// any order (the result's bits do not depend on it); NaN for none, or for
// one that is a NaN.
TailRisk filtered_tail_risk(double variance, const std::vector<double>& residuals, double level);

// Both ways at each level, the residuals selected once for all of them:
// each level's result is the one the calls above give.
std::vector<LevelRisk> tail_risks(double variance, const std::vector<double>& residuals,
                                  const std::vector<double>& levels);

// Tail risks at fixed levels for one window after another, as a walk takes
// them: each level's Gaussian factors found once, the buffers held, and a
// bound carried from each window to the next.  The deepest tail of the next
// window is looked for among its residuals at or below the bound (a few more
// than the tail: the bound is the previous window's (k + slack)-th smallest),
// and among all of them where fewer than its count lie there; a NaN is never
// above the bound, so it is always seen.  Each call's result is the one
// tail_risks gives for the same arguments, bit for bit.
class RollingTailRisks {
 public:
  explicit RollingTailRisks(const std::vector<double>& levels);

  // residuals[0], residuals[stride], ..., m of them: the window's
  // standardized residuals; out gets one LevelRisk a level.
  void compute(double variance, const double* residuals, std::size_t m, std::size_t stride,
               std::vector<LevelRisk>& out);

 private:
  struct Level {
    double p;
    bool valid;                 // in (0, 0.5]
    double z;                   // Phi^-1(p)
    double density_over_level;  // phi(z) / p
  };
  std::size_t gather_at_or_below(const double* residuals, std::size_t m, std::size_t stride,
                                 double bound);

  std::vector<Level> levels_;
  std::vector<double> low_;  // the residuals gathered at or below the bound
  double bound_ = std::numeric_limits<double>::infinity();
};
