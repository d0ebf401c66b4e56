#pragma once
// garch-fit --forecast: after a fit, the variances of the next returns and
// the next return's value at risk and shortfall, and how they are written.
#include <cstdint>
#include <string>
#include <vector>

#include "fit/garch_fit.h"
#include "fit_tool/risk_levels.h"
#include "forecast/tail_risk.h"
#include "forecast/variance_forecast.h"

struct FitForecast {
  VarianceForecast variance;     // h_n .. h_(n+H-1) of the next H returns
  std::vector<LevelRisk> risks;  // of the next return, one a level
};

// From the fit of y[0 .. n-1], which has an estimate: the recursion over the
// series from the fit's own start variance gives h_n, and the series'
// standardized residuals the filtered tail.
FitForecast forecast_after_fit(const double* y, std::int32_t n, const FitResult& fit,
                               int horizon, const std::vector<RiskLevel>& levels);

// Lines for garch-fit's text report, each starting with two spaces.
std::string forecast_text(const FitForecast& forecast, const std::vector<RiskLevel>& levels);

// The JSON report's fields: ,"forecast_variance":[...],"forecast_variance_sum":...,
// "var":{...},"es":{...}.
std::string forecast_json(const FitForecast& forecast, const std::vector<RiskLevel>& levels);
