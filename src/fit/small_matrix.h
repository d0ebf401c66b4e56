#pragma once
// The few dense linear-algebra steps the fit needs, on at most 3 x 3.
#include <array>
#include <cmath>

#include "garch_fit.h"

namespace small_matrix {

using Vector3 = std::array<double, 3>;

// The Cholesky factor (lower) of the leading k x k block of a, or false where
// it is not positive definite.
inline bool cholesky(const Matrix3& a, int k, Matrix3& l) {
  l = {};
  for (int j = 0; j < k; ++j) {
    double d = a[j][j];
    for (int m = 0; m < j; ++m) d -= l[j][m] * l[j][m];
    if (!(d > 0.0)) return false;
    l[j][j] = std::sqrt(d);
    for (int i = j + 1; i < k; ++i) {
      double x = a[i][j];
      for (int m = 0; m < j; ++m) x -= l[i][m] * l[j][m];
      l[i][j] = x / l[j][j];
    }
  }
  return true;
}

// Solves l l^T x = b for the leading k entries.
inline Vector3 cholesky_solve(const Matrix3& l, int k, Vector3 b) {
  for (int i = 0; i < k; ++i) {
    for (int m = 0; m < i; ++m) b[i] -= l[i][m] * b[m];
    b[i] /= l[i][i];
  }
  for (int i = k - 1; i >= 0; --i) {
    for (int m = i + 1; m < k; ++m) b[i] -= l[m][i] * b[m];
    b[i] /= l[i][i];
  }
  return b;
}

// The inverse of l l^T (leading k x k block).
inline Matrix3 cholesky_inverse(const Matrix3& l, int k) {
  Matrix3 inverse{};
  for (int j = 0; j < k; ++j) {
    Vector3 e{};
    e[j] = 1.0;
    const Vector3 column = cholesky_solve(l, k, e);
    for (int i = 0; i < k; ++i) inverse[i][j] = column[i];
  }
  return inverse;
}

inline Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
  Matrix3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int m = 0; m < 3; ++m) c[i][j] += a[i][m] * b[m][j];
  return c;
}

inline double dot(const Vector3& a, const Vector3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

}  // namespace small_matrix
