/*
 * Carries a fitted series forward: forecast_after_fit reruns the variance recursion at the
 * estimate, then derives the variance path and the tail risks from its result. forecast_text and
 * forecast_json write that result as a fragment that goes inside the report of the same series,
 * not as output of its own.
 */
#include "fit_forecast.h"

#include <cstdio>

#include "fit_tool/json_text.h"
#include "forecast/conditional_variances.h"

namespace {

std::string figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

FitForecast forecast_after_fit(const double* y, std::int32_t n, const FitResult& fit,
                               int horizon, const std::vector<RiskLevel>& levels) {
  const std::vector<double> variances =
      conditional_variances(y, n, fit.estimate, fit.start_variance);
  // The last entry is h_n, the variance of the first value after the series; both the path and the
  // tail risks start from it.
  const double next_variance = variances.back();
  return {forecast_variance(next_variance, fit.estimate, horizon),
          tail_risks(next_variance, standardized_residuals(y, n, variances),
                     level_values(levels))};
}

std::string forecast_text(const FitForecast& forecast, const std::vector<RiskLevel>& levels) {
  const std::vector<double>& path = forecast.variance.path;
  std::string text = "  forecast variance of the next " + std::to_string(path.size()) +
                     (path.size() == 1 ? " value:" : " values:");
  for (const double h : path) text += " " + figure(h);
  // With a horizon of 1 the sum would only repeat the one value.
  if (path.size() > 1) text += ", sum " + figure(forecast.variance.sum);
  text += "\n";
  for (std::size_t i = 0; i < levels.size(); ++i) {
    // Risks are paired with levels by position, so `levels` must be the list that
    // forecast_after_fit was given.
    const LevelRisk& risk = forecast.risks[i];
    text += "  at " + levels[i].text + ": value at risk " + figure(risk.gaussian.value_at_risk) +
            " gaussian, " + figure(risk.filtered.value_at_risk) + " filtered; shortfall " +
            figure(risk.gaussian.expected_shortfall) + " gaussian, " +
            figure(risk.filtered.expected_shortfall) + " filtered\n";
  }
  return text;
}

std::string forecast_json(const FitForecast& forecast, const std::vector<RiskLevel>& levels) {
  // Starts with a comma because it continues an object that already has fields.
  std::string text = ",\"forecast_variance\":[";
  for (std::size_t k = 0; k < forecast.variance.path.size(); ++k)
    text += (k ? "," : "") + json_number(forecast.variance.path[k]);
  text += "],\"forecast_variance_sum\":" + json_number(forecast.variance.sum);
  return text + "," + json_tail_risks(levels, forecast.risks);
}
