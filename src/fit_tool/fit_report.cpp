#include "fit_report.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "fit_tool/json_text.h"
#include "fit_tool/panel_reader.h"

namespace {

struct Parameter {
  const char* name;
  double Garch11Parameters::*member;
};
constexpr std::array<Parameter, 3> parameters = {{
    {"omega", &Garch11Parameters::omega},
    {"alpha", &Garch11Parameters::alpha},
    {"beta", &Garch11Parameters::beta},
}};

template <class... Values>
std::string formatted(const char* format, Values... values) {
  char text[160];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// A figure for people; "-" where it is undefined.
std::string figure(const char* format, double value) {
  return std::isfinite(value) ? formatted(format, value) : "-";
}

const char* stop_name(FitStop stop) {
  switch (stop) {
    case FitStop::converged: return "converged";
    case FitStop::iteration_limit: return "iteration_limit";
    case FitStop::no_progress: return "no_progress";
    case FitStop::not_finite_derivatives: return "not_finite_derivatives";
    case FitStop::gradient_not_zero: return "gradient_not_zero";
    case FitStop::multiplier_negative: return "multiplier_negative";
    case FitStop::too_few_values: return "too_few_values";
    case FitStop::not_finite: return "not_finite";
    case FitStop::zero_variance: return "zero_variance";
    case FitStop::invalid_options: return "invalid_options";
  }
  return "unknown";
}

// The bounds the estimate lies on, for people: "alpha = 0, alpha + beta = max".
std::string bounds_text(const FitResult& fit) {
  std::string text;
  const auto add = [&](bool on, const std::string& what) {
    if (on) text += (text.empty() ? "" : ", ") + what;
  };
  add(fit.alpha_at_zero, "alpha = 0");
  add(fit.beta_at_zero, "beta = 0");
  add(fit.persistence_at_bound, "alpha + beta at its bound");
  return text;
}

std::string json_parameters(const Garch11Parameters& values) {
  std::string text = "{";
  for (std::size_t i = 0; i < parameters.size(); ++i)
    text += (i ? ",\"" : "\"") + std::string(parameters[i].name) +
            "\":" + json_number(values.*parameters[i].member);
  return text + "}";
}

std::string json_matrix(const Matrix3& matrix) {
  std::string text = "[";
  for (std::size_t row = 0; row < 3; ++row) {
    text += row ? ",[" : "[";
    for (std::size_t column = 0; column < 3; ++column)
      text += (column ? "," : "") + json_number(matrix[row][column]);
    text += "]";
  }
  return text + "]";
}

const char* json_bool(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string label_text(const SeriesLabel& label) {
  if (!label.column) return label.file;
  return label.file + ": " + column_label(label.column - 1, label.named ? &label.name : nullptr);
}

std::string text_report(const SeriesLabel& label, std::int32_t n, const FitResult& fit) {
  std::string text = label_text(label) + ": " + std::to_string(n) + " numbers\n";
  text += "           estimate  robust s.e.   t value   p value\n";
  for (const Parameter& p : parameters) {
    const double estimate = fit.estimate.*p.member;
    const double se = fit.se.*p.member;
    const double t = estimate / se;
    // Two-sided, under the normal approximation: P(|Z| > |t|).
    const double p_value = std::erfc(std::fabs(t) / std::sqrt(2.0));
    text += formatted("  %-5s %12s %12s %9s %9s\n", p.name, figure("%.6g", estimate).c_str(),
                      figure("%.4g", se).c_str(), figure("%.3f", t).c_str(),
                      figure("%.3g", p_value).c_str());
  }
  text += "  s " + figure("%.6f", fit.s) + ", log-likelihood " +
          figure("%.6f", fit.log_likelihood) + "\n";
  text += "  persistence " + figure("%.6g", fit.persistence) + ", long-run variance " +
          figure("%.6g", fit.long_run_variance) + ", half-life " +
          figure("%.4g", fit.half_life) + " steps\n";
  const std::string bounds = bounds_text(fit);
  if (!bounds.empty()) text += "  on a bound: " + bounds + "\n";
  text += std::string("  ") + (fit.converged ? "converged" : "did not converge") + " after " +
          std::to_string(fit.iterations) + " iterations, " + std::to_string(fit.evaluations) +
          " evaluations: " + fit.message + "\n\n";
  return text;
}

std::string json_report(const SeriesLabel& label, std::int32_t n, const FitResult& fit,
                        double seconds) {
  std::string text = "{\"file\":" + json_string(label.file);
  if (label.column) text += ",\"column\":" + std::to_string(label.column);
  if (label.named) text += ",\"name\":" + json_string(label.name);
  text += ",\"n\":" + std::to_string(n);
  for (const Parameter& p : parameters)
    text += ",\"" + std::string(p.name) + "\":" + json_number(fit.estimate.*p.member);
  text += ",\"s\":" + json_number(fit.s);
  text += ",\"log_likelihood\":" + json_number(fit.log_likelihood);
  text += ",\"se\":" + json_parameters(fit.se);
  text += ",\"se_hessian\":" + json_parameters(fit.se_hessian);
  text += ",\"covariance\":" + json_matrix(fit.covariance);
  text += ",\"covariance_hessian\":" + json_matrix(fit.covariance_hessian);
  text += ",\"persistence\":" + json_number(fit.persistence);
  text += ",\"long_run_variance\":" + json_number(fit.long_run_variance);
  text += ",\"half_life\":" + json_number(fit.half_life);
  text += std::string(",\"converged\":") + json_bool(fit.converged);
  text += ",\"stop\":" + json_string(stop_name(fit.stop));
  text += ",\"message\":" + json_string(fit.message);
  text += std::string(",\"alpha_at_zero\":") + json_bool(fit.alpha_at_zero);
  text += std::string(",\"beta_at_zero\":") + json_bool(fit.beta_at_zero);
  text += std::string(",\"persistence_at_bound\":") + json_bool(fit.persistence_at_bound);
  text += ",\"iterations\":" + std::to_string(fit.iterations);
  text += ",\"evaluations\":" + std::to_string(fit.evaluations);
  text += ",\"seconds\":" + json_number(seconds);
  return text + "}\n";
}
