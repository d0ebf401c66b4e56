#pragma once
// fit_reference.txt (written by reference/make_fit_reference.py): simulated
// series, the optimum of s on each and its derivatives at a few points, in
// the directory the tests run in.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bits_text.h"
#include "garch_fit.h"
#include "vvar.h"

struct ReferencePoint {
  Garch11Parameters at;
  std::array<double, 3> gradient;
  Matrix3 hessian;
};

struct ReferenceSeries {
  std::string name;
  std::vector<double> y;
  std::string active;  // the active constraints: none, or names among omega, alpha, beta,
                       // persistence joined by "_"
  Garch11Parameters optimum;
  double s;
  std::vector<ReferencePoint> points;  // the optimum first
  // At the optimum, over the parameters no active constraint holds (NaN in
  // the others' rows and columns): the sandwich H^-1 G H^-1 and 2 H^-1.
  Matrix3 covariance;
  Matrix3 covariance_hessian;
};

// Six entries (upper triangle, row by row) of a symmetric matrix, "nan"
// among them read as a NaN.
inline Matrix3 read_symmetric(std::istream& in) {
  Matrix3 m;
  constexpr int row[6] = {0, 0, 0, 1, 1, 2}, column[6] = {0, 1, 2, 1, 2, 2};
  for (int k = 0; k < 6; ++k) {
    std::string word;
    in >> word;
    m[row[k]][column[k]] = m[column[k]][row[k]] = std::strtod(word.c_str(), nullptr);
  }
  return m;
}

inline const std::vector<ReferenceSeries>& fit_reference() {
  static const std::vector<ReferenceSeries> series = [] {
    std::vector<ReferenceSeries> out;
    std::ifstream file("fit_reference.txt");
    EXPECT_TRUE(file) << "fit_reference.txt is missing";
    std::map<std::string, std::size_t> index;
    std::string line;
    while (std::getline(file, line)) {
      std::istringstream in(line);
      std::string kind, name;
      in >> kind >> name;
      if (kind == "series") {
        ReferenceSeries s;
        s.name = name;
        int n = 0;
        in >> n;
        for (std::string hex; s.y.size() < static_cast<std::size_t>(n) && in >> hex;)
          s.y.push_back(double_from_bits_text(hex));
        index[name] = out.size();
        out.push_back(s);
      } else if (kind == "optimum") {
        ReferenceSeries& s = out.at(index.at(name));
        in >> s.active >> s.optimum.omega >> s.optimum.alpha >> s.optimum.beta >> s.s;
      } else if (kind == "derivatives") {
        ReferencePoint p;
        Matrix3& h = p.hessian;
        in >> p.at.omega >> p.at.alpha >> p.at.beta >> p.gradient[0] >> p.gradient[1] >>
            p.gradient[2] >> h[0][0] >> h[0][1] >> h[0][2] >> h[1][1] >> h[1][2] >> h[2][2];
        h[1][0] = h[0][1];
        h[2][0] = h[0][2];
        h[2][1] = h[1][2];
        out.at(index.at(name)).points.push_back(p);
      } else if (kind == "covariance") {
        out.at(index.at(name)).covariance = read_symmetric(in);
      } else if (kind == "covariance_hessian") {
        out.at(index.at(name)).covariance_hessian = read_symmetric(in);
      }
    }
    return out;
  }();
  return series;
}

inline const ReferenceSeries& reference_series(const std::string& name) {
  for (const ReferenceSeries& s : fit_reference())
    if (s.name == name) return s;
  // A non-fatal failure: the caller goes on with an empty series.
  ADD_FAILURE() << "no series " << name << " in fit_reference.txt";
  static const ReferenceSeries none{};
  return none;
}

// A series' squares, as the program makes them, and its start variance.
struct Squared {
  std::vector<double> y2;
  double v;
};

inline Squared squared(const std::vector<double>& y) {
  Squared s{std::vector<double>(y.size()), vvar(y.data(), static_cast<std::uint32_t>(y.size()))};
  for (std::size_t i = 0; i < y.size(); ++i) s.y2[i] = y[i] * y[i];
  return s;
}
