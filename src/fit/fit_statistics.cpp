#include "fit_statistics.h"

#include <cmath>
#include <limits>

#include "small_matrix.h"

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

void fill_nan(Matrix3& m) {
  for (auto& row : m) row.fill(not_a_number);
}

}  // namespace

// With l_t the log-likelihood's terms, l = -(s + (n - 1) ln 2 pi) / 2, so its
// Hessian is -H/2 and its scores' outer products sum to G/4 (H, G those of
// s).  The quasi-maximum-likelihood covariance A^-1 B A^-1 with A = H/2 and
// B = G/4 is H^-1 G H^-1; the Hessian's alone is A^-1 = 2 H^-1.  Both are
// taken over the free parameters only.
void fill_covariances(FitResult& result, const Matrix3& hessian, const Matrix3& score_outer,
                      const std::array<double, 3>& unit, const std::array<bool, 3>& on_bound) {
  fill_nan(result.covariance);
  fill_nan(result.covariance_hessian);
  int free[3], k = 0;
  for (int i = 0; i < 3; ++i)
    if (!on_bound[i]) free[k++] = i;
  // The free block, scaled to a unit diagonal so that the parameters'
  // scales do not enter the factorisation's conditioning.
  Matrix3 h{}, g{}, l;
  double scale[3];
  // The variances in x, whose roots times unit are the standard errors
  // (unit[0]^2 times a variance may flush to zero where unit[0] times its
  // root does not).
  double robust_variance[3], hessian_variance[3];
  for (int i = 0; i < 3; ++i) robust_variance[i] = hessian_variance[i] = not_a_number;
  for (int i = 0; i < k; ++i) scale[i] = 1.0 / std::sqrt(std::fabs(hessian[free[i]][free[i]]));
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      h[i][j] = hessian[free[i]][free[j]] * scale[i] * scale[j];
      g[i][j] = score_outer[free[i]][free[j]] * scale[i] * scale[j];
    }
  if (k > 0 && small_matrix::cholesky(h, k, l)) {
    const Matrix3 inverse = small_matrix::cholesky_inverse(l, k);
    const Matrix3 robust = small_matrix::multiply(small_matrix::multiply(inverse, g), inverse);
    // Each pair once, the mean with the transpose's entry (the products
    // round apart), written to both.
    for (int i = 0; i < k; ++i)
      for (int j = i; j < k; ++j) {
        const int a = free[i], b = free[j];
        const double to_parameters = scale[i] * scale[j] * unit[a] * unit[b];
        result.covariance[a][b] = result.covariance[b][a] =
            (robust[i][j] + robust[j][i]) / 2.0 * to_parameters;
        result.covariance_hessian[a][b] = result.covariance_hessian[b][a] =
            (inverse[i][j] + inverse[j][i]) * to_parameters;
      }
    for (int i = 0; i < k; ++i) {
      robust_variance[free[i]] = robust[i][i] * scale[i] * scale[i];
      hessian_variance[free[i]] = 2.0 * inverse[i][i] * scale[i] * scale[i];
    }
  }
  const auto standard_errors = [&](const double variance[3]) {
    double se[3];
    for (int i = 0; i < 3; ++i)
      se[i] = variance[i] >= 0.0 ? unit[i] * std::sqrt(variance[i]) : not_a_number;
    return Garch11Parameters{se[0], se[1], se[2]};
  };
  result.se = standard_errors(robust_variance);
  result.se_hessian = standard_errors(hessian_variance);
}

void fill_persistence(FitResult& result) {
  const Garch11Parameters& e = result.estimate;
  result.persistence = e.alpha + e.beta;
  result.long_run_variance =
      result.persistence < 1.0 ? e.omega / (1.0 - result.persistence) : not_a_number;
  // ln 0.5 / ln p: 0 at p = 0 (a shock is gone at once), undefined at p >= 1.
  result.half_life = result.persistence < 1.0 && result.persistence >= 0.0
                         ? std::log(0.5) / std::log(result.persistence)
                         : not_a_number;
}
