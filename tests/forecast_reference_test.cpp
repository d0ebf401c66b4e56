// The forecast library's recursions against the exact reference of
// reference/forecast_cases.py, bit for bit: the conditional variances, the
// standardized residuals, the variance forecasts and their sum.  The case
// file is written by that script into this test's working directory before
// the test runs; cases whose bits depend on the treatment of subnormals are
// checked in the mode this process runs.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bits_text.h"
#include "conditional_variances.h"
#include "variance_forecast.h"

namespace {

struct Case {
  std::string kind, name, mode;
  Garch11Parameters p;
  double start = 0.0;  // h_0 of a series, h_n of a forecast
  int horizon = 0;
  std::vector<double> y;
  std::vector<double> expected;  // h_1 .. h_n then z_1 .. z_(n-1); or the path then the sum
};

double read_double(std::istream& in) {
  std::string hex;
  in >> hex;
  return double_from_bits_text(hex);
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = [] {
    std::vector<Case> out;
    std::ifstream file("forecast_cases.txt");
    EXPECT_TRUE(file) << "forecast_cases.txt is missing";
    for (std::string line; std::getline(file, line);) {
      std::istringstream in(line);
      Case c;
      in >> c.kind >> c.name >> c.mode;
      c.p.omega = read_double(in);
      c.p.alpha = read_double(in);
      c.p.beta = read_double(in);
      c.start = read_double(in);
      std::size_t results = 0;
      if (c.kind == "variances") {
        std::size_t n = 0;
        in >> n;
        c.y.resize(n);
        for (double& v : c.y) v = read_double(in);
        results = n == 0 ? 0 : 2 * n - 1;
      } else {
        in >> c.horizon;
        results = static_cast<std::size_t>(c.horizon) + 1;
      }
      c.expected.resize(results);
      for (double& v : c.expected) v = read_double(in);
      EXPECT_TRUE(in) << "malformed line for " << c.name;
      out.push_back(c);
    }
    return out;
  }();
  return all;
}

// The subnormal mode this process runs in: "flush" where a result below
// 2^-1022 becomes 0, "gradual" where it keeps its subnormal value.
const char* this_process_mode() {
  volatile double least_normal = 0x1p-1022;
  return least_normal * 0.5 == 0.0 ? "flush" : "gradual";
}

bool applies(const Case& c) { return c.mode == "any" || c.mode == this_process_mode(); }

// Bits equal, or both NaN (the sign of a NaN is the processor's).
void expect_same(double got, double want, const std::string& what) {
  if (std::isnan(want))
    EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
  else
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
        << what << ": " << got << " against " << want;
}

TEST(ForecastReference, CasesOfEveryKindAndMode) {
  int variances = 0, forecasts = 0, subnormal = 0;
  for (const Case& c : cases()) {
    (c.kind == "variances" ? variances : forecasts) += 1;
    subnormal += c.mode == this_process_mode();
  }
  EXPECT_GE(variances, 100);
  EXPECT_GE(forecasts, 200);
  EXPECT_GE(subnormal, 4);
}

TEST(ForecastReference, ConditionalVariancesAndResidualsBitForBit) {
  for (const Case& c : cases()) {
    if (c.kind != "variances" || !applies(c)) continue;
    SCOPED_TRACE(c.name + " " + c.mode);
    const auto n = static_cast<std::int32_t>(c.y.size());
    const std::vector<double> h = conditional_variances(c.y.data(), n, c.p, c.start);
    const std::vector<double> z = standardized_residuals(c.y.data(), n, h);
    ASSERT_EQ(h.size(), c.y.size());
    ASSERT_EQ(z.size(), c.y.size() - 1);
    for (std::size_t t = 0; t < h.size(); ++t)
      expect_same(h[t], c.expected[t], "h_" + std::to_string(t + 1));
    for (std::size_t t = 0; t < z.size(); ++t)
      expect_same(z[t], c.expected[h.size() + t], "z_" + std::to_string(t + 1));
  }
}

TEST(ForecastReference, ForecastPathAndSumBitForBit) {
  for (const Case& c : cases()) {
    if (c.kind != "forecast" || !applies(c)) continue;
    SCOPED_TRACE(c.name + " " + c.mode);
    const VarianceForecast f = forecast_variance(c.start, c.p, c.horizon);
    ASSERT_EQ(f.path.size(), static_cast<std::size_t>(c.horizon));
    for (std::size_t k = 0; k < f.path.size(); ++k)
      expect_same(f.path[k], c.expected[k], "h_(n+" + std::to_string(k) + ")");
    expect_same(f.sum, c.expected.back(), "sum");
  }
}

}  // namespace
