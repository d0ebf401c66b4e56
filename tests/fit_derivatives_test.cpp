// The derivative recursions of s on every lane type the build has, in chunks
// and one step after the other, against the multi-precision reference and
// against central differences of the kernel's s.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "built_lane_types.h"
#include "derivative_chains.h"
#include "fit_reference_file.h"
#include "likelihood.h"
#include "simulated_series.h"

namespace {

// The stated accuracy: each gradient entry within 1e-11 of |H_ii| max(theta_i,
// 0.01) (what a relative parameter error of 1e-11 changes it by), each
// Hessian entry within 1e-10 of sqrt|H_ii H_jj| (s is concave in omega near
// its bound over a run of zeros).
void expect_close(const Garch11Derivatives& d, const ReferencePoint& ref, const char* what) {
  const double theta[3] = {ref.at.omega, ref.at.alpha, ref.at.beta};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(d.gradient[i], ref.gradient[i],
                1e-11 * std::fabs(ref.hessian[i][i]) * std::max(theta[i], 0.01))
        << what << ": gradient " << i;
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(d.hessian[i][j], ref.hessian[i][j],
                  1e-10 * std::sqrt(std::fabs(ref.hessian[i][i] * ref.hessian[j][j])))
          << what << ": Hessian " << i << " " << j;
  }
}

template <class L>
class FitDerivatives : public ::testing::Test {};
TYPED_TEST_SUITE(FitDerivatives, BuiltLaneTypes);

// Every reference point, in chunks where the plan takes them and in
// sequence; the point (0.3, 0.1, 0.6) of the 2500-value series is one where
// every lane type's plan takes chunks.
TYPED_TEST(FitDerivatives, MatchTheMultiPrecisionReference) {
  using L = TypeParam;
  ASSERT_GT(derivative_chains::plan<L>(0.6, 2499).chunk, 0);
  for (const ReferenceSeries& series : fit_reference()) {
    const Squared sq = squared(series.y);
    const auto n = static_cast<std::int32_t>(series.y.size());
    for (const ReferencePoint& point : series.points)
      for (bool sequential : {false, true}) {
        SCOPED_TRACE(series.name + (sequential ? " sequential" : " chunked") + " at beta " +
                     std::to_string(point.at.beta));
        expect_close(derivative_chains::derivatives<L>(point.at, sq.v, sq.y2.data(), n, false,
                                                       sequential),
                     point, L::name);
      }
  }
}

// Chunks against the sequential recursion over 50000 steps of a simulated
// path, at weights from where a warm-up is short to where the chunks barely
// pay (beta 0.97 takes chunks on every lane type only past about 38000
// steps): the chunks' guessed starts, their warm-ups and the steps the
// chunks leave.  Beyond, at 0.9995 and 0.99999, the warm-up would exceed
// the series and the plan must fall back to the sequential recursion.
// Agreement to 1e-13 of each entry's scale (as above).
TYPED_TEST(FitDerivatives, ChunksAgreeWithTheSequentialRecursion) {
  using L = TypeParam;
  constexpr std::int32_t n = 50000;
  const std::vector<double> y2 = simulated_squares(n, 1.0, 7);
  const double v = 1.1;
  const struct {
    double beta;
    bool chunks;
  } cases[] = {{0.0, true},  {0.3, true},     {0.6, true},     {0.9, true},
               {0.95, true}, {0.97, true},    {0.9995, false}, {0.99999, false}};
  for (const auto& c : cases) {
    const double beta = c.beta;
    const Garch11Parameters p{0.05 * (1.0 - beta), std::min(0.1, 0.999999 - beta), beta};
    SCOPED_TRACE(beta);
    EXPECT_EQ(derivative_chains::plan<L>(beta, n - 1).chunk > 0, c.chunks);
    for (bool outer : {false, true}) {
      const auto chunked = derivative_chains::derivatives<L>(p, v, y2.data(), n, outer);
      const auto sequential = derivative_chains::derivatives<L>(p, v, y2.data(), n, outer, true);
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          const double scale = std::sqrt(sequential.hessian[i][i] * sequential.hessian[j][j]);
          EXPECT_NEAR(chunked.hessian[i][j], sequential.hessian[i][j], 1e-13 * scale);
          const double outer_scale =
              std::sqrt(sequential.score_outer[i][i] * sequential.score_outer[j][j]);
          EXPECT_NEAR(chunked.score_outer[i][j], sequential.score_outer[i][j], 1e-13 * outer_scale);
        }
        EXPECT_NEAR(chunked.gradient[i], sequential.gradient[i], 1e-13 * sequential.hessian[i][i]);
      }
    }
  }
}

// The library's gradient against central differences of the kernel's s
// (steps 1e-5 of each parameter: truncation and the rounding of s near 1e-9
// of the scale of each entry), on a series long enough for chunks.
TEST(FitDerivatives, GradientIsTheKernelsDifferences) {
  const std::vector<double> y2 = simulated_squares(10000, 1.0, 3);
  const double v = 1.05;
  for (const Garch11Parameters p : {Garch11Parameters{0.05, 0.1, 0.85},
                                    Garch11Parameters{0.3, 0.2, 0.5}}) {
    const Garch11Derivatives d = garch11_derivatives(p, v, y2.data(), 10000, false);
    for (int i = 0; i < 3; ++i) {
      Garch11Parameters up = p, down = p;
      double* const u = &up.omega + i;
      double* const w = &down.omega + i;
      const double step = 1e-5 * *u;
      *u += step;
      *w -= step;
      const double difference =
          (likelihood(up.omega, up.alpha, up.beta, v, y2.data(), 10000) -
           likelihood(down.omega, down.alpha, down.beta, v, y2.data(), 10000)) /
          (*u - *w);
      EXPECT_NEAR(d.gradient[i], difference, 1e-7 * d.hessian[i][i] * (&p.omega)[i]) << i;
    }
  }
}

}  // namespace
