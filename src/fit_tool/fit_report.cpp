/*
 * Formats one fitted series as a text block or a JSON line, and decides what goes to standard
 * output and what to standard error. Two tables drive both formats: `parameters` names the three
 * estimates and `bounds` the constraints, each entry reaching its value through a pointer to
 * member, so that the loops need no code for a single parameter or flag. series_output is the
 * entry that picks the format; it first checks whether the fit has an estimate at all.
 */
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
  // Applies to any Garch11Parameters, so one table reads the estimates as well as both sets of
  // standard errors.
  double Garch11Parameters::*member;
};
// The order matters: Bound::holds and the arrays of three flags below use the same index, 0 for
// omega, 1 for alpha, 2 for beta.
constexpr std::array<Parameter, 3> parameters = {{
    {"omega", &Garch11Parameters::omega},
    {"alpha", &Garch11Parameters::alpha},
    {"beta", &Garch11Parameters::beta},
}};

// The arguments go straight to snprintf, so they must match the format, with strings passed as
// const char*. Text beyond 159 characters is cut off; a row of text_report's table takes 54 at its
// minimum widths.
template <class... Values>
std::string formatted(const char* format, Values... values) {
  char text[160];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// A figure for people; "-" where it is undefined.
std::string figure(const char* format, double value) {
  // Infinity is shown as "-" too, not only NaN.
  return std::isfinite(value) ? formatted(format, value) : "-";
}

// The constraints that can hold at the estimate: how the JSON and the text
// name each, and which parameters it holds, whose standard errors are then
// undefined (the covariances are over the free parameters only).
struct Bound {
  bool FitResult::*on;
  const char* key;
  const char* text;
  std::array<bool, 3> holds;  // omega, alpha, beta
};
// The bound on alpha + beta marks both parameters as held, since it fixes neither alone. The keys
// are field names in the JSON output.
constexpr std::array<Bound, 4> bounds = {{
    {&FitResult::omega_at_bound, "omega_at_bound", "omega at its lower bound",
     {true, false, false}},
    {&FitResult::alpha_at_zero, "alpha_at_zero", "alpha = 0", {false, true, false}},
    {&FitResult::beta_at_zero, "beta_at_zero", "beta = 0", {false, false, true}},
    {&FitResult::persistence_at_bound, "persistence_at_bound", "alpha + beta at its bound",
     {false, true, true}},
}};

void append_to_list(std::string& list, const std::string& item) {
  list += (list.empty() ? "" : ", ") + item;
}

// The parameters that the bounds the estimate lies on hold there.
std::array<bool, 3> held_on_bounds(const FitResult& fit) {
  std::array<bool, 3> held{};
  // Bounds can overlap, so their flags are combined with or: alpha = 0 together with the bound on
  // alpha + beta gives {false, true, true}.
  for (const Bound& bound : bounds)
    if (fit.*bound.on)
      for (std::size_t i = 0; i < held.size(); ++i) held[i] = held[i] || bound.holds[i];
  return held;
}

// "omega, alpha": the parameters where `which` is true.
std::string parameter_names(const std::array<bool, 3>& which) {
  std::string names;
  for (std::size_t i = 0; i < which.size(); ++i)
    if (which[i]) append_to_list(names, parameters[i].name);
  return names;
}

// Why a standard error reads "-", for people: the bounds the estimate lies
// on and the parameters they hold ("on a bound: alpha = 0 (held there: no
// standard error for alpha)"), and the free parameters without one, where
// the Hessian of s over them is not positive definite (no minimum there).
// A line for each that applies; none for an estimate inside its bounds with
// every standard error.
std::string undefined_errors_text(const FitResult& fit) {
  std::string on;
  for (const Bound& bound : bounds)
    if (fit.*bound.on) append_to_list(on, bound.text);
  const std::array<bool, 3> held = held_on_bounds(fit);
  std::array<bool, 3> free_undefined{};
  // Held parameters are left out here because the line about bounds already accounts for their
  // missing errors.
  for (std::size_t i = 0; i < held.size(); ++i)
    free_undefined[i] = !held[i] && !std::isfinite(fit.se.*parameters[i].member);
  std::string text;
  if (!on.empty())
    text += "  on a bound: " + on + " (held there: no standard error for " +
            parameter_names(held) + ")\n";
  if (free_undefined != std::array<bool, 3>{})
    text += "  no standard error for " + parameter_names(free_undefined) +
            ": the Hessian of s is not positive definite there\n";
  return text;
}

// An undefined standard error becomes null through json_number, so the three keys are there
// whatever the fit gave.
std::string json_parameters(const Garch11Parameters& values) {
  std::string text = "{";
  for (std::size_t i = 0; i < parameters.size(); ++i)
    text += (i ? ",\"" : "\"") + std::string(parameters[i].name) +
            "\":" + json_number(values.*parameters[i].member);
  return text + "}";
}

// An array of three rows, indexed in the order of `parameters`.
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

// Without a default case, compilers can warn when a new FitStop has no name here. The names appear
// as values of "stop" in the JSON, so renaming one changes the output.
const char* fit_stop_name(FitStop stop) {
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

std::string label_text(const SeriesLabel& label) {
  if (!label.column) return label.file;
  // The label counts columns from 1 and column_label from 0. The return above for column 0 has to
  // come first, as the unsigned subtraction would wrap around.
  return label.file + ": " + column_label(label.column - 1, label.named ? &label.name : nullptr);
}

std::string text_report(const SeriesLabel& label, std::int32_t n, const FitResult& fit,
                        const std::string& more) {
  std::string text = label_text(label) + ": " + std::to_string(n) + " numbers\n";
  text += "           estimate  robust s.e.   t value   p value\n";
  for (const Parameter& p : parameters) {
    // The t value tests the parameter against zero. A NaN standard error carries on into t and the
    // p value, so all three print as "-" while the estimate is still shown.
    const double estimate = fit.estimate.*p.member;
    const double se = fit.se.*p.member;
    const double t = estimate / se;
    // Two-sided, under the normal approximation: P(|Z| > |t|).
    const double p_value = std::erfc(std::fabs(t) / std::sqrt(2.0));
    // The strings behind c_str() are temporaries that live until the end of this whole statement,
    // long enough for the call to format them.
    text += formatted("  %-5s %12s %12s %9s %9s\n", p.name, figure("%.6g", estimate).c_str(),
                      figure("%.4g", se).c_str(), figure("%.3f", t).c_str(),
                      figure("%.3g", p_value).c_str());
  }
  text += "  s " + figure("%.6f", fit.s) + ", log-likelihood " +
          figure("%.6f", fit.log_likelihood) + "\n";
  text += "  persistence " + figure("%.6g", fit.persistence) + ", long-run variance " +
          figure("%.6g", fit.long_run_variance) + ", half-life " +
          figure("%.4g", fit.half_life) + " steps\n";
  text += undefined_errors_text(fit);
  text += std::string("  ") + (fit.converged ? "converged" : "did not converge") + " after " +
          std::to_string(fit.iterations) + " iterations, " + std::to_string(fit.evaluations) +
          " evaluations: " + fit.message + "\n";
  return text + more + "\n";
}

std::string json_report(const SeriesLabel& label, std::int32_t n, const FitResult& fit,
                        double seconds, const std::string& more_fields) {
  std::string text = "{\"file\":" + json_string(label.file);
  // A series that is a whole file has no "column" field, and one without a name no "name" field,
  // instead of a null.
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
  text += ",\"stop\":" + json_string(fit_stop_name(fit.stop));
  text += ",\"message\":" + json_string(fit.message);
  // Every bound gets its field, true or false, whereas the text report lists only those that
  // apply.
  for (const Bound& bound : bounds)
    text += ",\"" + std::string(bound.key) + "\":" + json_bool(fit.*bound.on);
  text += ",\"iterations\":" + std::to_string(fit.iterations);
  text += ",\"evaluations\":" + std::to_string(fit.evaluations);
  text += ",\"seconds\":" + json_number(seconds);
  // more_fields must bring its own leading comma, or be empty, for the object to stay valid.
  return text + more_fields + "}\n";
}

SeriesOutput series_output(const SeriesLabel& label, std::int32_t n, const FitResult& fit,
                           bool json, double seconds, const std::string& more) {
  // Without an estimate there are no figures to report, so only the complaint is filled.
  if (!has_estimate(fit.stop)) return {"", label_text(label) + ": cannot fit: " + fit.message};
  SeriesOutput output{
      json ? json_report(label, n, fit, seconds, more) : text_report(label, n, fit, more), ""};
  // The report is kept beside the complaint, since the estimate exists even though the fit stopped
  // early.
  if (!fit.converged) output.complaint = label_text(label) + ": did not converge: " + fit.message;
  return output;
}
