#pragma once
// risk_cases.txt (written by reference/risk_cases.py before the tests that
// read it): the normal quantile, the Gaussian value at risk and shortfall,
// coverage backtests and forecast losses, computed in mpmath and scipy; the
// lines of one kind, each split into its fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bits_text.h"

using RiskCaseFields = std::vector<std::string>;

inline std::vector<RiskCaseFields> risk_cases(const std::string& kind) {
  std::vector<RiskCaseFields> out;
  std::ifstream file("risk_cases.txt");
  EXPECT_TRUE(file) << "risk_cases.txt is missing";
  for (std::string line; std::getline(file, line);) {
    std::istringstream in(line);
    RiskCaseFields fields;
    for (std::string field; in >> field;) fields.push_back(field);
    if (!fields.empty() && fields[0] == kind) out.push_back(fields);
  }
  EXPECT_FALSE(out.empty()) << "no " << kind << " case";
  return out;
}

// A decimal result ("nan" for none), to the double nearest it.
inline double decimal_field(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Within `relative` of want, or of 1 where |want| < 1 (the absolute error of
// a value near 0); NaN exactly where want is.
inline void expect_close(double got, double want, double relative, const std::string& what) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
    return;
  }
  EXPECT_NEAR(got, want, relative * std::fmax(1.0, std::fabs(want))) << what;
}
