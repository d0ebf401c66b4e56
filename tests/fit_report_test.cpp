// What garch-fit writes of a fit, from a made-up result whose every figure
// differs from every other, so that a field written from the wrong member,
// or a figure off by one, shows: the JSON's fields, the text's lines and the
// choice between a report, a complaint or both.

#include "fit_tool/fit_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Stands for an undefined figure. A NaN equals nothing, itself included, so the tests below
// compare the text written for it and not the number.
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// The bound flags are left at their defaults, which the JSON test expects to read as false. The
// derived figures agree with the estimate: 0.0625 + 0.875 = 0.9375 for the persistence, and
// 0.03125 / (1 - 0.9375) = 0.5 for the long-run variance.
FitResult made_up_fit() {
  FitResult fit;
  fit.estimate = {0.03125, 0.0625, 0.875};
  fit.se = {0.0125, 0.03125, 0.25};  // t values 2.5, 2 and 3.5
  fit.se_hessian = {0.5, 1.5, 2.5};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Deliberately not symmetric, unlike a real covariance, so that swapped indices show: row 1,
      // column 2 holds 6 here, while row 2, column 1 holds 8. The other matrix runs from 11 to 19,
      // so mixing up the two shows as well.
      fit.covariance[i][j] = 1 + 3 * i + j;
      fit.covariance_hessian[i][j] = 11 + 3 * i + j;
    }
  fit.s = 1234.5;
  fit.log_likelihood = -2345.25;
  fit.persistence = 0.9375;
  fit.long_run_variance = 0.5;
  fit.half_life = 10.75;
  fit.converged = true;
  fit.stop = FitStop::converged;
  fit.message = "converged (made up)";
  fit.iterations = 7;
  fit.evaluations = 37;
  return fit;
}

// The top-level fields of a one-line JSON object, as the text of each value.
std::map<std::string, std::string> top_level_fields(const std::string& line) {
  std::map<std::string, std::string> fields;
  // A failure here is recorded but does not stop the scan, so the loops below keep their own
  // checks against the line's length.
  EXPECT_TRUE(line.size() > 2 && line.front() == '{' && line.substr(line.size() - 2) == "}\n")
      << line;
  std::size_t i = 1;
  // Each round starts on a key's opening quote. After the last value, i lands on the newline
  // behind the closing brace, which ends the loop.
  while (i < line.size() && line[i] == '"') {
    // Takes the first quote followed by a colon as the key's end, so keys must hold no escaped
    // quotes.
    const std::size_t key_end = line.find("\":", i + 1);
    const std::string key = line.substr(i + 1, key_end - i - 1);
    std::size_t j = key_end + 2;
    // Counts the brackets open within the value, so that a comma inside an array or a nested
    // object does not end it.
    int depth = 0;
    bool in_string = false;
    for (; j < line.size(); ++j) {
      const char c = line[j];
      if (in_string) {
        if (c == '\\') {
          // Without this skip, an escaped quote would be taken for the string's end, and commas or
          // brackets after it would be read as structure.
          ++j;  // the escaped character
        } else if (c == '"') {
          in_string = false;
        }
      } else if (c == '"') {
        in_string = true;
      } else if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        // At depth 0 the bracket closes the outer object and so ends the last value. Otherwise it
        // closes a nested one: in [[1,2],[3,4]] the depth goes 1, 2, 1, 2, 1, 0, and the comma
        // that follows ends the value.
        if (depth-- == 0) break;
      } else if (c == ',' && depth == 0) {
        break;
      }
    }
    // The value is kept as raw text, a string with its quotes. emplace leaves an existing key
    // alone and returns false, which is how a repeated field is caught.
    EXPECT_TRUE(fields.emplace(key, line.substr(key_end + 2, j - key_end - 2)).second)
        << "twice: " << key;
    i = j + 1;
  }
  return fields;
}

// getline drops each newline and adds no empty element for the last one, so an empty string at the
// end of the result means that the text closes with a blank line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Names a file only; the JSON test relies on this when it expects no "column" field.
const SeriesLabel file_label{"x.dat"};

TEST(FitReport, JsonWritesEachFigureFromItsOwnMember) {
  const auto fields = top_level_fields(json_report(file_label, 1000, made_up_fit(), 0.25));
  // Values are compared as text, so the number format is pinned along with the figure: 1000 must
  // not become 1000.0.
  const std::map<std::string, std::string> expected = {
      {"file", "\"x.dat\""},
      {"n", "1000"},
      {"omega", "0.03125"},
      {"alpha", "0.0625"},
      {"beta", "0.875"},
      {"s", "1234.5"},
      {"log_likelihood", "-2345.25"},
      {"se", "{\"omega\":0.0125,\"alpha\":0.03125,\"beta\":0.25}"},
      {"se_hessian", "{\"omega\":0.5,\"alpha\":1.5,\"beta\":2.5}"},
      {"covariance", "[[1,2,3],[4,5,6],[7,8,9]]"},
      {"covariance_hessian", "[[11,12,13],[14,15,16],[17,18,19]]"},
      {"persistence", "0.9375"},
      {"long_run_variance", "0.5"},
      {"half_life", "10.75"},
      {"converged", "true"},
      {"stop", "\"converged\""},
      {"message", "\"converged (made up)\""},
      {"omega_at_bound", "false"},
      {"alpha_at_zero", "false"},
      {"beta_at_zero", "false"},
      {"persistence_at_bound", "false"},
      {"iterations", "7"},
      {"evaluations", "37"},
      {"seconds", "0.25"},
  };
  for (const auto& [key, value] : expected) {
    const auto field = fields.find(key);
    // Must be an ASSERT, since the next line dereferences the iterator and a missing key would
    // give end().
    ASSERT_NE(field, fields.end()) << key;
    EXPECT_EQ(field->second, value) << key;
  }
  EXPECT_EQ(fields.count("column"), 0u);
}

TEST(FitReport, TextShowsEachFigureWithTwoSidedPValues) {
  const std::vector<std::string> expected = {
      "x.dat: 1000 numbers",
      "           estimate  robust s.e.   t value   p value",
      // P(|Z| > 2.5) = 0.0124, P(|Z| > 2) = 0.0455, P(|Z| > 3.5) = 0.000465.
      "  omega      0.03125       0.0125     2.500    0.0124",
      "  alpha       0.0625      0.03125     2.000    0.0455",
      "  beta         0.875         0.25     3.500  0.000465",
      "  s 1234.500000, log-likelihood -2345.250000",
      "  persistence 0.9375, long-run variance 0.5, half-life 10.75 steps",
      "  converged after 7 iterations, 37 evaluations: converged (made up)",
      "",
  };
  // Compares whole lines in order, so column widths, rounding and the closing blank line count
  // too. Without a bound or a missing standard error there are nine lines, the base for the counts
  // of 10 and 11 in the tests below.
  EXPECT_EQ(lines_of(text_report(file_label, 1000, made_up_fit())), expected);
}

// Each bound as the fit reports it: its flag, the covariances' rows and
// columns of the parameters it holds NaN, their standard errors too.
struct BoundCase {
  const char* name;
  // A pointer to member, so that one table can say which flag of a FitResult to set.
  bool FitResult::*flag;
  const char* key;
  // The persistence bound ties alpha and beta together, so it holds both, {1, 2}; the other bounds
  // hold one parameter each.
  std::vector<int> held;  // 0 omega, 1 alpha, 2 beta
  const char* line;
};

const BoundCase bound_cases[] = {
    {"omega", &FitResult::omega_at_bound, "omega_at_bound", {0},
     "  on a bound: omega at its lower bound (held there: no standard error for omega)"},
    {"alpha", &FitResult::alpha_at_zero, "alpha_at_zero", {1},
     "  on a bound: alpha = 0 (held there: no standard error for alpha)"},
    {"beta", &FitResult::beta_at_zero, "beta_at_zero", {2},
     "  on a bound: beta = 0 (held there: no standard error for beta)"},
    {"persistence", &FitResult::persistence_at_bound, "persistence_at_bound", {1, 2},
     "  on a bound: alpha + beta at its bound (held there: no standard error for alpha, beta)"},
};

FitResult on_bound(const BoundCase& bound) {
  FitResult fit = made_up_fit();
  fit.*bound.flag = true;
  for (int i : bound.held) {
    // Pointers into the local copy let the named members be reached by parameter number.
    double* se[] = {&fit.se.omega, &fit.se.alpha, &fit.se.beta};
    double* se_hessian[] = {&fit.se_hessian.omega, &fit.se_hessian.alpha, &fit.se_hessian.beta};
    *se[i] = *se_hessian[i] = not_a_number;
    // Clears row i and column i together. For the persistence case, with 1 and 2 held, only entry
    // [0][0] of each matrix stays finite.
    for (int j = 0; j < 3; ++j)
      fit.covariance[i][j] = fit.covariance[j][i] = fit.covariance_hessian[i][j] =
          fit.covariance_hessian[j][i] = not_a_number;
  }
  return fit;
}

TEST(FitReport, EachBoundHasItsOwnFlagAndLineAndItsHeldParametersNoFigures) {
  const char* const parameter_names[] = {"omega", "alpha", "beta"};
  for (const BoundCase& bound : bound_cases) {
    SCOPED_TRACE(bound.name);
    const FitResult fit = on_bound(bound);
    const auto fields = top_level_fields(json_report(file_label, 1000, fit, 0.25));
    // Both loops walk the same array by reference, so equal addresses mean the same bound: its
    // flag alone must read true.
    for (const BoundCase& other : bound_cases)
      EXPECT_EQ(fields.at(other.key), &other == &bound ? "true" : "false") << other.key;

    const std::vector<std::string> lines = lines_of(text_report(file_label, 1000, fit));
    // One line more than the plain report: the bound's line goes in at index 7, between the
    // persistence and the convergence lines. The ASSERT guards the indexing below.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[7], bound.line);
    for (int i : bound.held) {
      // The estimate, then "-" for the standard error, t and p.
      std::istringstream row(lines[2 + i]);
      std::string name, estimate, se, t, p;
      row >> name >> estimate >> se >> t >> p;
      EXPECT_EQ(name, parameter_names[i]);
      EXPECT_EQ(se + t + p, "---") << lines[2 + i];
    }
  }
}

TEST(FitReport, SeveralBoundsShareOneLine) {
  FitResult fit = made_up_fit();
  // The standard errors stay finite here, so the names in the parentheses must come from the flags
  // and not from NaNs.
  fit.omega_at_bound = fit.alpha_at_zero = true;
  EXPECT_EQ(lines_of(text_report(file_label, 50, fit))[7],
            "  on a bound: omega at its lower bound, alpha = 0 (held there: no standard error "
            "for omega, alpha)");
  fit.omega_at_bound = false;
  // alpha is now held twice, by its own bound and by the persistence, yet is to be listed once.
  fit.persistence_at_bound = true;
  EXPECT_EQ(lines_of(text_report(file_label, 50, fit))[7],
            "  on a bound: alpha = 0, alpha + beta at its bound (held there: no standard error "
            "for alpha, beta)");
}

// A standard error undefined away from any bound (the Hessian over the free
// parameters not positive definite) has its own line.
TEST(FitReport, StandardErrorsMissingOffTheBoundsAreExplained) {
  FitResult fit = made_up_fit();
  // Only the robust errors are made NaN; the Hessian's errors and both covariances stay finite,
  // and the line is still expected.
  fit.se = {not_a_number, not_a_number, not_a_number};
  std::vector<std::string> lines = lines_of(text_report(file_label, 50, fit));
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[7],
            "  no standard error for omega, alpha, beta: the Hessian of s is not positive "
            "definite there");
  // omega's missing error is now explained by its bound, so it moves to that line and leaves the
  // other, which makes 11 lines.
  fit.omega_at_bound = true;
  lines = lines_of(text_report(file_label, 50, fit));
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[7],
            "  on a bound: omega at its lower bound (held there: no standard error for omega)");
  EXPECT_EQ(lines[8],
            "  no standard error for alpha, beta: the Hessian of s is not positive definite there");
}

// Every way a fit stops: an estimate is printed whenever there is one, a
// line on standard error whenever it did not converge (the tool's status
// is then 1).
TEST(FitReport, EachStopGetsItsReportOrComplaintOrBoth) {
  struct StopCase {
    FitStop stop;
    bool report;
    const char* complaint;
  };
  const StopCase cases[] = {
      {FitStop::converged, true, ""},
      {FitStop::iteration_limit, true, "x.dat: did not converge: why"},
      {FitStop::no_progress, true, "x.dat: did not converge: why"},
      {FitStop::too_few_values, false, "x.dat: cannot fit: why"},
      {FitStop::not_finite, false, "x.dat: cannot fit: why"},
      {FitStop::zero_variance, false, "x.dat: cannot fit: why"},
      {FitStop::invalid_options, false, "x.dat: cannot fit: why"},
  };
  for (const StopCase& c : cases) {
    FitResult fit = made_up_fit();
    fit.stop = c.stop;
    // Set by hand to agree with the stop, since made_up_fit leaves it true.
    fit.converged = c.stop == FitStop::converged;
    fit.message = "why";
    for (const bool json : {false, true}) {
      SCOPED_TRACE(testing::Message() << "stop " << static_cast<int>(c.stop) << ", json " << json);
      // The complaint must be the same for text and JSON, and must carry the fit's own message
      // after the file's name.
      const SeriesOutput output = series_output(file_label, 1000, fit, json, 0.25);
      // The expected report comes from the report functions themselves, so this checks only the
      // choice between them; the tests above pin their wording. Without an estimate the report is
      // empty, in JSON too.
      EXPECT_EQ(output.report, !c.report ? ""
                               : json    ? json_report(file_label, 1000, fit, 0.25)
                                         : text_report(file_label, 1000, fit));
      EXPECT_EQ(output.complaint, c.complaint);
    }
  }
}

}  // namespace
