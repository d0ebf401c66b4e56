// The start grid's scorer on every lane type the build has, with the vector
// log and with the C library's, against the plain loop's s.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "built_lane_types.h"
#include "grid_scores.h"
#include "likelihood_plain.h"
#include "simulated_series.h"

namespace {

struct Point {
  double omega, alpha, beta;
};

// The scale of s's terms: sum of y2[t] / h_t + |ln h_t|, by its own loop.
double term_scale(const Point& p, double v, const std::vector<double>& y2) {
  double h = v, scale = 0.0;
  for (std::size_t t = 1; t < y2.size(); ++t) {
    h = p.omega + p.alpha * y2[t - 1] + p.beta * h;
    scale += y2[t] / h + std::fabs(std::log(h));
  }
  return scale;
}

// Points of every kind the grid has, with long-run variance v: stationary
// ones from weak to near-integrated persistence, variances drifting from v
// to half and twice it (alpha = 0, beta = 1 - 1/(n - 1)), beta = 0, and the
// smallest omega the fit tries; each point apart from its neighbours, so
// that a lane given another's parameters shows.
std::vector<Point> points_of_every_kind(double v, std::int32_t n, int count) {
  const Point kinds[] = {{0.4, 0.03, 0.57},  {0.15, 0.07, 0.78}, {0.05, 0.12, 0.83},
                         {0.01, 0.2, 0.79},  {0.4, 0.2, 0.4},    {0.3, 0.7, 0.0},
                         {0.85, 0.15, 0.0},  {1e-12, 0.05, 0.9}, {0.001, 0.15, 0.849}};
  const double drift_beta = 1.0 - 1.0 / static_cast<double>(std::max(n - 1, 2));
  std::vector<Point> points;
  for (int i = 0; i < count; ++i) {
    const int kind = i % (std::size(kinds) + 2);
    Point p;
    if (kind < static_cast<int>(std::size(kinds)))
      p = kinds[kind];
    else
      p = {(1.0 - drift_beta) * (kind == static_cast<int>(std::size(kinds)) ? 0.5 : 2.0), 0.0,
           drift_beta};
    // Each repeat of a kind slightly moved, so that no two points are the same.
    p.alpha *= 1.0 + 0.01 * (i / 11);
    points.push_back({p.omega * v, p.alpha, p.beta});
  }
  return points;
}

template <class L, class Log>
std::vector<double> scores(const std::vector<Point>& points, double v,
                           const std::vector<double>& y2) {
  std::vector<double> omega, alpha, beta, s(points.size());
  for (const Point& p : points) {
    omega.push_back(p.omega);
    alpha.push_back(p.alpha);
    beta.push_back(p.beta);
  }
  grid_scores::score_points<L, Log>(omega.data(), alpha.data(), beta.data(),
                                    static_cast<int>(points.size()), v, y2.data(),
                                    static_cast<std::int32_t>(y2.size()), s.data());
  return s;
}

template <class L>
class GridScores : public ::testing::Test {};
TYPED_TEST_SUITE(GridScores, BuiltLaneTypes);

// The stated accuracy: each score within 1e-13 of the scale of its terms
// (term_scale) of the plain loop's s, for counts of points that fill the
// vectors and blocks or leave tails, series from one term to 2500 (lengths
// not multiples of the logarithm's groups), and scales from raw returns to
// large values.
TYPED_TEST(GridScores, MatchThePlainLoop) {
  using L = TypeParam;
  for (std::int32_t n : {2, 3, 17, 40, 250, 2500})
    for (double scale : {0.01, 1.0, 300.0})
      for (int count : {1, 3, 5, 21, 25, 49}) {
        SCOPED_TRACE(testing::Message() << L::name << ", n " << n << ", scale " << scale
                                        << ", " << count << " points");
        const std::vector<double> y2 = simulated_squares(n, scale, 11 + n);
        const double v = 1.2 * scale * scale;
        const std::vector<Point> points = points_of_every_kind(v, n, count);
        const std::vector<double> vector_log = scores<L, grid_scores::VectorLog<L>>(points, v, y2);
        const std::vector<double> library_log = scores<L, grid_scores::LibraryLog<L>>(points, v, y2);
        for (int i = 0; i < count; ++i) {
          const Point& p = points[i];
          const double plain = likelihood_plain(p.omega, p.alpha, p.beta, v, y2.data(), n);
          const double bound = 1e-13 * term_scale(p, v, y2);
          EXPECT_NEAR(vector_log[i], plain, bound) << "vector log, point " << i;
          EXPECT_NEAR(library_log[i], plain, bound) << "C library's log, point " << i;
        }
      }
}

// A point whose h may leave the positive normal doubles (here it overflows)
// is scored by the plain loop, beside ordinary points in the same vectors;
// one value gives s = 0 (no terms).
TYPED_TEST(GridScores, PointsTheLanesCannotTakeGoToThePlainLoop) {
  using L = TypeParam;
  std::vector<double> y2 = simulated_squares(300, 1.0, 5);
  y2[100] = 1e308;
  const double v = 1.0;
  const std::vector<Point> points = {{0.1, 0.1, 0.8}, {0.1, 2.5, 0.5}, {0.2, 0.05, 0.9},
                                     {0.1, 0.3, 0.6}, {0.1, 0.2, 0.7}};
  const std::vector<double> s = scores<L, grid_scores::VectorLog<L>>(points, v, y2);
  const double overflowing = likelihood_plain(0.1, 2.5, 0.5, v, y2.data(), 300);
  ASSERT_TRUE(std::isinf(overflowing));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(s[1]), std::bit_cast<std::uint64_t>(overflowing));
  for (int i : {0, 2, 3, 4}) {
    const Point& p = points[i];
    EXPECT_NEAR(s[i], likelihood_plain(p.omega, p.alpha, p.beta, v, y2.data(), 300),
                1e-13 * term_scale(p, v, y2))
        << i;
  }
  const std::vector<double> one = {2.0};
  const std::vector<double> none = scores<L, grid_scores::VectorLog<L>>(points, v, one);
  EXPECT_EQ(none, std::vector<double>(5, 0.0));
}

}  // namespace
