#pragma once
// Newton's method on the analytic Hessian for three variables under linear
// constraints a_k . x <= b_k, by active sets: each iteration takes the
// constraints on which x lies, releases those whose multiplier says the
// objective falls into the region, and takes a Newton step in the subspace
// that keeps the others, no longer than the nearest constraint in its way
// allows (a step stopped there puts x on that constraint), shortened by
// halving until s falls enough (Armijo's rule).  Where the Hessian on that
// subspace is not positive definite it is shifted until it is (a
// Levenberg-Marquardt step), from a floor that flush-to-zero cannot erase.
// Derivatives that are not finite end the run (Outcome::not_finite) where
// they are met: no step can be taken from them (a NaN or an infinity
// anywhere in them reaches the step's system, through 0 times it if not
// otherwise).
//
// Convergence is the Newton decrement g^T H^-1 g on the subspace (twice the
// decrease the quadratic model predicts): below `decrement_tolerance` with an
// unshifted Hessian and every multiplier of the kept constraints >= 0, the
// first-order conditions hold to that accuracy; the last step is then
// taken.  So it is after a full step small in every coordinate relative to
// x (step_tolerance), which Newton's convergence squares.  Where s cannot tell whether a step lowers it (its predicted decrease is
// within noise_level, the rounding of s), the full step is taken untested:
// so close to the optimum the quadratic model is the better judge.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "small_matrix.h"

namespace constrained_newton {

using small_matrix::Vector3;

struct Constraint {
  Vector3 a;
  double b;
  double at_bound_tolerance = 0.0;  // a slack at most this puts x on the constraint
  double slack(const Vector3& x) const { return b - small_matrix::dot(a, x); }
  bool holds_at(const Vector3& x) const { return slack(x) <= at_bound_tolerance; }
};

constexpr int max_constraints = 4;

struct Problem {
  std::array<Constraint, max_constraints> constraints;
  int count = 0;
  double decrement_tolerance = 0.0;
  double noise_level = 0.0;
  double step_tolerance = 0.0;  // converged also after a full step this small (relative), if above 0
  int max_iterations = 0;
  // An optimum already found, or none.  A run that comes within join_radius
  // of it (largest coordinate difference), or whose full Newton step from
  // within join_reach would take it to a quarter of that distance, stops as
  // joined, its end being that one; a run whose quadratic model, with a
  // margin, cannot fall below its s stops as abandoned.
  bool has_join = false;
  Vector3 join{};
  double join_s = 0.0;
  double join_radius = 0.0;
  double join_reach = 0.0;
};

struct Point {
  Vector3 x{};
  double s = 0.0;
  Vector3 gradient{};
  Matrix3 hessian{};
};

// joined: the iterate came near Problem::join, an optimum found before
// (join_radius, join_reach), and was left there; abandoned: it was left where s, less
// twice the decrease its quadratic model predicts, is above that optimum's;
// not_finite: s at the start, or the gradient or Hessian at the iterate, is
// not finite (the iterate is the last point whose s and derivatives were).
enum class Outcome { converged, iteration_limit, no_progress, joined, abandoned, not_finite };

struct Result {
  Point at;
  Outcome outcome = Outcome::no_progress;
  double decrement = std::numeric_limits<double>::quiet_NaN();
  int iterations = 0;
  int evaluations = 0;
};

// An orthonormal basis of the subspace orthogonal to the normals of the
// constraints in `kept`: columns 0 .. returned count - 1 of z.
inline int null_space(const Problem& p, const std::array<bool, max_constraints>& kept, Matrix3& z) {
  Vector3 basis[3];
  int normals = 0;
  const auto orthogonalise = [&](Vector3 v) {
    for (int m = 0; m < normals; ++m) {
      const double c = small_matrix::dot(v, basis[m]);
      for (int i = 0; i < 3; ++i) v[i] -= c * basis[m][i];
    }
    return v;
  };
  const auto add = [&](const Vector3& v) {
    const Vector3 u = orthogonalise(v);
    const double norm = std::sqrt(small_matrix::dot(u, u));
    if (norm < 1e-9 * std::sqrt(small_matrix::dot(v, v))) return false;
    for (int i = 0; i < 3; ++i) basis[normals][i] = u[i] / norm;
    ++normals;
    return true;
  };
  for (int k = 0; k < p.count; ++k)
    if (kept[k]) add(p.constraints[k].a);
  const int first_free = normals;
  for (int e = 0; e < 3 && normals < 3; ++e) {
    Vector3 unit{};
    unit[e] = 1.0;
    add(unit);
  }
  z = {};
  for (int j = first_free; j < normals; ++j)
    for (int i = 0; i < 3; ++i) z[i][j - first_free] = basis[j][i];
  return normals - first_free;
}

// The Newton step on the subspace of z's first k columns; shifted tells
// whether the Hessian had to be, failed that no shift made it factor.
struct Step {
  Vector3 d{};
  double decrement = 0.0;
  bool shifted = false;
  bool failed = false;
};

// The first shift tried for a Hessian whose largest diagonal magnitude is
// `largest`: far below its rounding, so that a positive definite Hessian
// that merely failed to factor is barely changed, and at least 1e-290, a
// normal double (as its growth is), where 1e-10 largest would flush to zero
// and then never grow.
inline double first_shift(double largest) { return std::max(1e-10 * largest, 1e-290); }

inline Step newton_step(const Point& at, const Matrix3& z, int k) {
  Step step;
  if (k == 0) return step;
  Matrix3 reduced{};
  Vector3 reduced_gradient{};
  for (int i = 0; i < k; ++i) {
    for (int r = 0; r < 3; ++r) reduced_gradient[i] += z[r][i] * at.gradient[r];
    for (int j = 0; j < k; ++j)
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) reduced[i][j] += z[r][i] * at.hessian[r][c] * z[c][j];
  }
  // Entries that overflow on the subspace (of a finite Hessian) would factor
  // into an empty step.
  for (int i = 0; i < k; ++i) {
    bool finite = std::isfinite(reduced_gradient[i]);
    for (int j = 0; j < k; ++j) finite = finite && std::isfinite(reduced[i][j]);
    if (!finite) {
      step.failed = true;
      return step;
    }
  }
  double largest = 0.0;
  for (int i = 0; i < k; ++i) largest = std::max(largest, std::fabs(reduced[i][i]));
  Matrix3 l;
  // Each failure multiplies the shift by 10, so that at most about 600 are
  // tried before it overflows (a finite Hessian factors long before: a
  // shift above the sum of its entries' magnitudes makes it diagonally
  // dominant).
  for (double shift = 0.0; !small_matrix::cholesky(reduced, k, l);) {
    const double next = shift == 0.0 ? first_shift(largest) : 10.0 * shift;
    bool finite = std::isfinite(next);
    for (int i = 0; i < k; ++i) {
      reduced[i][i] += next - shift;
      finite = finite && std::isfinite(reduced[i][i]);
    }
    shift = next;
    step.shifted = true;
    // An overflowing diagonal would factor and make the step empty.
    if (!finite) {
      step.failed = true;
      return step;
    }
  }
  const Vector3 solved = small_matrix::cholesky_solve(l, k, reduced_gradient);
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < k; ++i) step.d[r] -= z[r][i] * solved[i];
  step.decrement = small_matrix::dot(reduced_gradient, solved);
  step.failed = !std::isfinite(step.decrement);
  return step;
}

// The multipliers of the kept constraints by least squares,
// sum lambda_k a_k = -g; index m of the returned array is kept constraint m.
inline std::array<double, max_constraints> multipliers(const Problem& p,
                                                       const std::array<bool, max_constraints>& kept,
                                                       const Vector3& g, int& count, int* which) {
  count = 0;
  for (int k = 0; k < p.count; ++k)
    if (kept[k]) which[count++] = k;
  std::array<double, max_constraints> lambda{};
  if (count == 0) return lambda;
  // At most three independent normals among at most three kept constraints
  // in three dimensions (the four never bind at once: alpha = beta = 0 lies
  // off alpha + beta = P).
  Matrix3 normal{}, l;
  Vector3 rhs{};
  for (int i = 0; i < count; ++i) {
    rhs[i] = -small_matrix::dot(p.constraints[which[i]].a, g);
    for (int j = 0; j < count; ++j)
      normal[i][j] = small_matrix::dot(p.constraints[which[i]].a, p.constraints[which[j]].a);
  }
  if (!small_matrix::cholesky(normal, count, l)) return lambda;
  const Vector3 solved = small_matrix::cholesky_solve(l, count, rhs);
  for (int i = 0; i < count; ++i) lambda[i] = solved[i];
  return lambda;
}

// x moved onto a . x = b along a's normal restricted to the variables not
// `fixed` (those that kept bounds of one variable hold, which must stay
// exactly on them); exactly onto it where the constraint bounds one
// variable alone.
inline void project_onto(const Constraint& c, Vector3& x, const std::array<bool, 3>& fixed) {
  Vector3 direction{};
  int only = -1, moving = 0;
  for (int i = 0; i < 3; ++i)
    if (c.a[i] != 0.0 && !fixed[i]) direction[i] = c.a[i], only = i, ++moving;
  if (moving == 0) return;
  if (moving == 1 && c.a == direction) {
    x[only] = c.b / c.a[only] + 0.0;  // + 0: a bound 0 as +0, not -0 / -1's -0
    return;
  }
  const double excess = -c.slack(x) / small_matrix::dot(c.a, direction);
  for (int i = 0; i < 3; ++i) x[i] -= excess * direction[i];
  // The rounding may leave x an ulp outside: moved in, an ulp at a time, by
  // the last moving variable.
  for (int ulp = 0; ulp < 4 && c.slack(x) < 0.0; ++ulp)
    x[only] = std::nextafter(x[only], c.a[only] > 0.0 ? -INFINITY : INFINITY);
}

// x put back onto the kept constraints, which the step lies along but for
// rounding: each of one variable alone exactly, fixing that variable, then
// the others by moving only the variables left free.  Returns the fixed
// variables.
inline std::array<bool, 3> onto_kept(const Problem& p,
                                     const std::array<bool, max_constraints>& kept, Vector3& x) {
  std::array<bool, 3> fixed{};
  bool several[max_constraints] = {};
  for (int k = 0; k < p.count; ++k) {
    if (!kept[k]) continue;
    const Constraint& c = p.constraints[k];
    int only = -1, nonzero = 0;
    for (int i = 0; i < 3; ++i)
      if (c.a[i] != 0.0) only = i, ++nonzero;
    if (nonzero == 1)
      x[only] = c.b / c.a[only] + 0.0, fixed[only] = true;
    else
      several[k] = true;
  }
  for (int k = 0; k < p.count; ++k)
    if (several[k]) project_onto(p.constraints[k], x, fixed);
  return fixed;
}

inline bool finite_derivatives(const Point& at) {
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(at.gradient[i])) return false;
    for (int j = 0; j < 3; ++j)
      if (!std::isfinite(at.hessian[i][j])) return false;
  }
  return true;
}

// One iteration's step from a point whose derivatives are set: the Newton
// step on the subspace that the constraints holding there leave free, less
// the one whose multiplier is most negative (unless a step without it went
// through it), and how far along it the nearest constraint it would cross
// lies (a multiple `nearest` of it, infinite where it crosses none).
struct ActiveStep {
  Step step;
  std::array<bool, max_constraints> kept{};
  double nearest = std::numeric_limits<double>::infinity();
  int blocking = -1;
};

inline ActiveStep active_step(const Problem& p, const Point& at) {
  ActiveStep active;
  std::array<bool, max_constraints>& kept = active.kept;
  std::array<bool, max_constraints> on{}, fixed{};
  for (int k = 0; k < p.count; ++k) kept[k] = on[k] = p.constraints[k].holds_at(at.x);
  Step& step = active.step;
  for (int attempt = 0; attempt <= max_constraints; ++attempt) {
    // Release the kept constraint whose multiplier is most negative, unless
    // a step without it went through it before.
    int count, which[max_constraints];
    const auto lambda = multipliers(p, kept, at.gradient, count, which);
    int release = -1;
    for (int m = 0; m < count; ++m)
      if (lambda[m] < 0.0 && !fixed[which[m]] && (release < 0 || lambda[m] < lambda[release]))
        release = m;
    if (release >= 0) kept[which[release]] = false;
    Matrix3 z;
    const int k = null_space(p, kept, z);
    step = newton_step(at, z, k);
    int crossed = -1;
    for (int c = 0; c < p.count; ++c)
      if (on[c] && !kept[c] && small_matrix::dot(p.constraints[c].a, step.d) > 0.0) crossed = c;
    if (crossed < 0) break;
    kept[crossed] = fixed[crossed] = true;
  }
  if (step.failed) return active;
  for (int c = 0; c < p.count; ++c) {
    const double rate = small_matrix::dot(p.constraints[c].a, step.d);
    if (kept[c] || !(rate > 0.0)) continue;
    const double t = std::max(0.0, p.constraints[c].slack(at.x)) / rate;
    if (t < active.nearest) active.nearest = t, active.blocking = c;
  }
  return active;
}

// x + t d for the step d from x: on the kept bounds, and on the blocking
// constraint exactly where the step stops there.
inline Vector3 along(const Problem& p, const ActiveStep& active, const Vector3& from, double t) {
  Vector3 x;
  for (int i = 0; i < 3; ++i) x[i] = from[i] + t * active.step.d[i];
  const std::array<bool, 3> fixed = onto_kept(p, active.kept, x);
  if (t == active.nearest) project_onto(p.constraints[active.blocking], x, fixed);
  return x;
}

// Whether the full step from x is unblocked and at most `tolerance` of x in
// every coordinate.
inline bool full_step_within(const ActiveStep& active, const Vector3& x, double tolerance) {
  if (!(active.nearest >= 1.0)) return false;
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(active.step.d[i]) <= tolerance * std::fabs(x[i]))) return false;
  return true;
}

// Objective: double value(const Vector3& x), s alone, and
// void add_derivatives(Point&), the gradient and Hessian at a point whose x
// and s are set (each counted as one evaluation).  start.x and start.s are
// set (s already evaluated, by the caller's count).
//
// A run takes at most p.max_iterations iterations and 1 + 41 max_iterations
// evaluations: the start's derivatives, then in each iteration at most 40
// values of s (the step and either 39 halvings, down to t = 2^-39, or 39
// doublings) and one derivative pass.
template <class Objective>
Result minimise(const Problem& p, Objective& objective, const Point& start) {
  Result result;
  result.at = start;
  Point& at = result.at;
  if (!std::isfinite(at.s)) {
    result.outcome = Outcome::not_finite;
    return result;
  }
  objective.add_derivatives(at);
  result.evaluations = 1;
  for (; result.iterations < p.max_iterations; ++result.iterations) {
    const ActiveStep active = active_step(p, at);
    const Step& step = active.step;
    if (step.failed) {
      result.outcome = Outcome::not_finite;
      return result;
    }
    result.decrement = step.decrement;
    // Where the Hessian on the subspace is positive definite the model's
    // least value is s - decrement / 2; a run that cannot come below the
    // optimum found even by the whole decrement is in another, worse basin.
    if (p.has_join && !step.shifted && at.s - step.decrement > p.join_s) {
      result.outcome = Outcome::abandoned;
      return result;
    }
    const double nearest = active.nearest;
    const double longest = std::min(1.0, nearest);
    // A full Newton step that would take x from within join_reach of the
    // optimum found before to within a quarter of that distance says that
    // x lies in its basin, where the next steps lead there.
    if (p.has_join && !step.shifted && longest == 1.0) {
      double now = 0.0, next = 0.0;
      for (int i = 0; i < 3; ++i) {
        now = std::max(now, std::fabs(at.x[i] - p.join[i]));
        next = std::max(next, std::fabs(at.x[i] + step.d[i] - p.join[i]));
      }
      if (now <= p.join_reach && next <= 0.25 * now) {
        result.outcome = Outcome::joined;
        return result;
      }
    }
    const auto point_at = [&](double t) { return along(p, active, at.x, t); };
    // Near the optimum Newton's error squares each step (measured on the
    // fit's objective: the relative error after a step below 2 r^2 for a step of
    // relative size r), so a full step of relative size at most step_tolerance
    // in every coordinate leaves x within about 2 step_tolerance^2 of it.
    const bool small_step =
        p.step_tolerance > 0.0 && full_step_within(active, at.x, p.step_tolerance);
    const bool done =
        !step.shifted && (step.decrement <= p.decrement_tolerance || small_step);
    double t = longest;
    Vector3 x = point_at(t);
    double s = objective.value(x);
    ++result.evaluations;
    // Untested steps too must land where s is finite.
    const bool within_noise = !step.shifted && step.decrement <= p.noise_level;
    while (!((done || within_noise) && std::isfinite(s)) &&
           !(s <= at.s - 1e-4 * t * step.decrement)) {
      t *= 0.5;
      if (t < 1e-12) {
        result.outcome = Outcome::no_progress;
        return result;
      }
      x = point_at(t);
      s = objective.value(x);
      ++result.evaluations;
    }
    // A shifted step's length is the shift's, not s's curvature's (along it
    // s need not be convex): where the whole of it lowers s by at least the
    // gradient's prediction, -g . d = the decrement (s no more convex than a
    // line along it), go on, doubling it while s keeps falling, at most as
    // far as the nearest constraint (on which x then stops) and at most 39
    // times.  So a run crosses in a few steps what s's concavity would have
    // it take in hundreds (omega / v towards its bound over a run of zeros,
    // where s falls like ln omega).
    if (step.shifted && t == 1.0 && at.s - s >= step.decrement)
      for (int doubling = 0; doubling < 39 && t < nearest; ++doubling) {
        const double wider = std::min(2.0 * t, nearest);
        const Vector3 x_wider = point_at(wider);
        const double s_wider = objective.value(x_wider);
        ++result.evaluations;
        if (!(s_wider < s)) break;
        t = wider, x = x_wider, s = s_wider;
      }
    at.x = x;
    at.s = s;
    if (!done && p.has_join) {
      double distance = 0.0;
      for (int i = 0; i < 3; ++i) distance = std::max(distance, std::fabs(x[i] - p.join[i]));
      if (distance <= p.join_radius) {
        ++result.iterations;
        result.outcome = Outcome::joined;
        return result;
      }
    }
    if (done) {
      // The caller evaluates what it needs at the end.
      at.gradient = {};
      at.hessian = {};
      ++result.iterations;
      result.outcome = Outcome::converged;
      return result;
    }
    objective.add_derivatives(at);
    ++result.evaluations;
  }
  result.outcome = Outcome::iteration_limit;
  return result;
}

// A run from a point near an optimum (a refit from the last window's): full
// steps on the derivatives alone, s never evaluated, while the Hessian
// needs no shift, the first step is at most first_step of x and each later
// one at most `contraction` of the one before (relative to x, in its
// largest coordinate): Newton's quadratic convergence, which shows that x
// lies in the optimum's basin, where a line search would take the same
// steps.  Converged at the first iterate whose own step is within
// `tolerance` of it in every coordinate, or whose decrement is below
// decrement_tolerance: that step is about its distance to the optimum, and
// the derivatives at the end are at the point returned.  Anything else ends
// the run unconverged after at most max_iterations derivative passes.
// derive(Point&, bool likely_last) sets a point's gradient and Hessian (one
// evaluation); likely_last says whether the step from it is expected to be
// within the tolerance, by the quadratic convergence of the steps so far
// (r' = c r^2, c from the last two steps, 30 before there are two), so that
// a caller may compute there what it needs at the end alone.
struct PolishRule {
  double tolerance = 0.0;
  double first_step = 0.0;
  double contraction = 0.0;
  int max_iterations = 0;
};

template <class Derive>
Result polish(const Problem& p, const PolishRule& rule, Derive&& derive, const Vector3& start) {
  Result result;
  Point& at = result.at;
  at.x = start;
  double limit = rule.first_step;
  double last_size = 0.0, size_before = 0.0;
  while (result.evaluations < rule.max_iterations) {
    const double c = size_before > 0.0 ? last_size / (size_before * size_before) : 30.0;
    derive(at, last_size > 0.0 && c * last_size * last_size <= rule.tolerance);
    ++result.evaluations;
    if (!finite_derivatives(at)) break;
    const ActiveStep active = active_step(p, at);
    const Step& step = active.step;
    if (step.failed || step.shifted) break;
    result.decrement = step.decrement;
    if (step.decrement <= p.decrement_tolerance || full_step_within(active, at.x, rule.tolerance)) {
      result.outcome = Outcome::converged;
      return result;
    }
    const double t = std::min(1.0, active.nearest);
    double size = 0.0;
    for (int i = 0; i < 3; ++i)
      if (step.d[i] != 0.0) size = std::max(size, t * std::fabs(step.d[i]) / std::fabs(at.x[i]));
    if (!(size <= limit)) break;
    limit = rule.contraction * size;
    size_before = last_size;
    last_size = size;
    at.x = along(p, active, at.x, t);
    ++result.iterations;
  }
  result.outcome = Outcome::no_progress;
  return result;
}

// The first-order conditions at a point whose derivatives are set, each
// figure relative to its direction's scale: the largest of curvature_floor
// and the curvature u^T H u along the direction u (so that a gradient of 1
// relative is what a parameter error of 1 makes of it where s is sharply
// curved, and relative to curvature_floor where it is not).  With the
// constraints that hold at x kept: the largest relative entry of the
// gradient on the subspace they leave free, in an orthonormal basis of it,
// and the least relative multiplier of the kept constraints (along each
// one's unit normal; +infinity where none is kept, -1 where none is
// found); finite says whether the gradient and Hessian are.
struct FirstOrder {
  bool finite = false;
  double projected_gradient = 0.0;
  double least_multiplier = std::numeric_limits<double>::infinity();
  int least_multiplier_constraint = -1;
};

inline double curvature(const Matrix3& h, const Vector3& u) {
  double c = 0.0;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) c += u[r] * h[r][k] * u[k];
  return c;
}

inline FirstOrder first_order(const Problem& p, const Point& at, double curvature_floor) {
  FirstOrder f;
  f.finite = finite_derivatives(at);
  if (!f.finite) return f;
  std::array<bool, max_constraints> kept{};
  for (int k = 0; k < p.count; ++k) kept[k] = p.constraints[k].holds_at(at.x);
  int count, which[max_constraints];
  const auto lambda = multipliers(p, kept, at.gradient, count, which);
  for (int m = 0; m < count; ++m) {
    const Vector3& a = p.constraints[which[m]].a;
    const double norm = std::sqrt(small_matrix::dot(a, a));
    const Vector3 unit{a[0] / norm, a[1] / norm, a[2] / norm};
    const double relative =
        lambda[m] * norm / std::max(curvature_floor, curvature(at.hessian, unit));
    if (relative < f.least_multiplier)
      f.least_multiplier = relative, f.least_multiplier_constraint = which[m];
  }
  Matrix3 z;
  const int k = null_space(p, kept, z);
  for (int i = 0; i < k; ++i) {
    const Vector3 u{z[0][i], z[1][i], z[2][i]};
    const double relative = std::fabs(small_matrix::dot(u, at.gradient)) /
                            std::max(curvature_floor, curvature(at.hessian, u));
    f.projected_gradient = std::max(f.projected_gradient, relative);
  }
  return f;
}

}  // namespace constrained_newton
