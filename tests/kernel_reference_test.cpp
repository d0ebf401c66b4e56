// The kernels against the exact reference of reference/kernel_cases.py, bit
// for bit.  The case file is written by that script into this test's working
// directory before the test runs.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bits_text.h"
#include "likelihood.h"
#include "vvar.h"

namespace {

struct VvarCase {
  std::string name;
  std::vector<double> values;
  double expected;
};

struct LikelihoodCase {
  std::string name;
  std::int32_t count;
  double constant_term, shock_weight, variance_weight, start_variance;
  std::vector<double> squared_values;
  std::vector<double> variances;  // h_1 .. h_(count-1)
};

double read_double(std::istream& in) {
  std::string hex;
  in >> hex;
  return double_from_bits_text(hex);
}

std::vector<double> read_doubles(std::istream& in) {
  std::size_t n = 0;
  in >> n;
  std::vector<double> out(n);
  for (double& x : out) x = read_double(in);
  return out;
}

struct Cases {
  std::vector<VvarCase> vvar;
  std::vector<LikelihoodCase> likelihood;
};

const Cases& cases() {
  static const Cases all = [] {
    Cases c;
    std::ifstream file("kernel_cases.txt");
    std::string line;
    while (std::getline(file, line)) {
      std::istringstream in(line);
      std::string kind;
      in >> kind;
      if (kind == "vvar") {
        VvarCase v;
        in >> v.name;
        v.values = read_doubles(in);
        v.expected = read_double(in);
        c.vvar.push_back(std::move(v));
      } else if (kind == "likelihood") {
        LikelihoodCase l;
        in >> l.name >> l.count;
        l.constant_term = read_double(in);
        l.shock_weight = read_double(in);
        l.variance_weight = read_double(in);
        l.start_variance = read_double(in);
        l.squared_values = read_doubles(in);
        l.variances = read_doubles(in);
        c.likelihood.push_back(std::move(l));
      }
    }
    return c;
  }();
  return all;
}

// An empty series is passed as a null pointer: a kernel that read it would crash.
const double* data_or_null(const std::vector<double>& v) {
  return v.empty() ? nullptr : v.data();
}

// The likelihood sum from the reference's conditional variances, with this
// platform's log: s = s + (cur / h + log h), in index order.
double expected_likelihood(const LikelihoodCase& c) {
  double s = 0.0;
  for (std::size_t t = 1; t < c.squared_values.size() && t <= c.variances.size(); ++t) {
    const double h = c.variances[t - 1];
    s = s + (c.squared_values[t] / h + std::log(h));
  }
  return s;
}

void expect_same_double(double expected, double actual) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << "actual " << std::hexfloat << actual;
  } else {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(expected), std::bit_cast<std::uint64_t>(actual))
        << std::hexfloat << "expected " << expected << ", actual " << actual;
  }
}

TEST(KernelReference, CaseFileIsComplete) {
  // A missing or truncated case file must fail, not pass vacuously.
  EXPECT_GE(cases().vvar.size(), 40u);
  EXPECT_GE(cases().likelihood.size(), 80u);
}

TEST(KernelReference, VarianceMatchesExactReference) {
  for (const VvarCase& c : cases().vvar) {
    SCOPED_TRACE(c.name);
    expect_same_double(c.expected, vvar(data_or_null(c.values),
                                        static_cast<std::uint32_t>(c.values.size())));
  }
}

TEST(KernelReference, LikelihoodMatchesExactReference) {
  for (const LikelihoodCase& c : cases().likelihood) {
    SCOPED_TRACE(c.name);
    const auto evaluate = [&c] {
      return likelihood(c.constant_term, c.shock_weight, c.variance_weight,
                        c.start_variance, data_or_null(c.squared_values), c.count);
    };
    const double first = evaluate();
    expect_same_double(expected_likelihood(c), first);
    expect_same_double(first, evaluate());  // nothing carries over between calls
  }
}

// Values whose variance follows from exact arithmetic alone.
TEST(KernelReference, VarianceOfExactSeries) {
  struct Case {
    std::vector<double> values;
    double expected;
  };
  const auto ramp = [](int n) {
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i) v[i] = i;
    return v;
  };
  const Case table[] = {
      {{1.0, 4.0}, 4.5},
      {ramp(7), 14.0 / 3.0},   // no partial sums
      {ramp(8), 6.0},          // partial sums, no tail
      {ramp(9), 7.5},          // partial sums and a tail of one
      {ramp(16), 68.0 / 3.0},
      {ramp(17), 25.5},
      {std::vector<double>(2, 3.0), 0.0},
      {std::vector<double>(15, 3.0), 0.0},
      {std::vector<double>(10000, 7.0), 0.0},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.values.size());
    expect_same_double(c.expected,
                       vvar(c.values.data(), static_cast<std::uint32_t>(c.values.size())));
  }
}

}  // namespace
