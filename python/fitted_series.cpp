/*
 * Holds what a fitted series offers to Python: it runs and times the fit, turns a refused one into
 * a ValueError, and registers the Fit and Forecast classes. A Fit owns its series and the fit's
 * result. Variances, residuals and forecasts are not stored but recomputed from these at each
 * request, under the tools' floating-point control. Reports and dictionaries come from the tools'
 * own text functions, so both speak alike. fit_series touches no Python object and can run without
 * the interpreter's lock; the rest needs it.
 */
#include "fitted_series.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <chrono>

#include "fit_tool/fit_forecast.h"
#include "forecast/conditional_variances.h"
#include "forecast/variance_forecast.h"
#include "python/call_options.h"
#include "python/json_values.h"
#include "python/series_conversion.h"
#include "python/tool_floating_point.h"

namespace {

py::array_t<double> parameter_array(const Garch11Parameters& p) {
  return array_of({p.omega, p.alpha, p.beta});
}

// Copies the nine cells into a new array, so writing to it from Python leaves the fit unchanged.
py::array_t<double> matrix_array(const Matrix3& matrix) {
  py::array_t<double> array({3, 3});
  // Unchecked access tests the number of dimensions once and no index after that; the loops must
  // stay within the 3 by 3 shape.
  auto cells = array.mutable_unchecked<2>();
  for (py::ssize_t row = 0; row < 3; ++row)
    for (py::ssize_t column = 0; column < 3; ++column)
      cells(row, column) = matrix[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
  return array;
}

// Runs the recursion again over the whole series at each call, so a caller who needs the variances
// repeatedly should keep the array. The returned value is computed before tool_arithmetic is
// destroyed, hence wholly under the tools' control.
std::vector<double> variances_of(const FittedSeries& f) {
  const ToolFloatingPoint tool_arithmetic;
  return conditional_variances(f.y.data(), f.n(), f.fit.estimate, f.fit.start_variance);
}

std::vector<double> residuals_of(const FittedSeries& f) {
  const ToolFloatingPoint tool_arithmetic;
  // The recursion is repeated here rather than taken from variances_of, which keeps both steps
  // under one floating-point control.
  const std::vector<double> variances =
      conditional_variances(f.y.data(), f.n(), f.fit.estimate, f.fit.start_variance);
  return standardized_residuals(f.y.data(), f.n(), variances);
}

VarianceForecast variance_forecast_of(const FittedSeries& f, int horizon) {
  const ToolFloatingPoint tool_arithmetic;
  const std::vector<double> variances =
      conditional_variances(f.y.data(), f.n(), f.fit.estimate, f.fit.start_variance);
  // Only the last variance matters: it is h_n, that of the first value after the series, and the
  // forecast goes on from there. back() needs a series that is not empty, which holds for a Fit
  // because a refused series never becomes one.
  return forecast_variance(variances.back(), f.fit.estimate, horizon);
}

FitForecast forecast_of(const FittedSeries& f, int horizon, const std::vector<RiskLevel>& levels) {
  const ToolFloatingPoint tool_arithmetic;
  return forecast_after_fit(f.y.data(), f.n(), f.fit, horizon, levels);
}

// {"var": {level: {"gaussian", "filtered"}}, "es": {...}}, keyed as the
// tools' JSON keys them.
py::dict risks_dict(const std::vector<RiskLevel>& levels, const std::vector<LevelRisk>& risks) {
  py::dict var, es;
  // The two vectors run in parallel: risks[i] must belong to levels[i], and risks must be at least
  // as long as levels.
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const LevelRisk& r = risks[i];
    py::dict v, e;
    v["gaussian"] = r.gaussian.value_at_risk;
    v["filtered"] = r.filtered.value_at_risk;
    e["gaussian"] = r.gaussian.expected_shortfall;
    e["filtered"] = r.filtered.expected_shortfall;
    // The key is the level's text, not the number: level 0.01 is found as
    // both["var"]["0.01"]["gaussian"]. Texts must differ, which risk_levels ensures by refusing
    // repeated levels.
    var[py::str(levels[i].text)] = v;
    es[py::str(levels[i].text)] = e;
  }
  py::dict both;
  both["var"] = var;
  both["es"] = es;
  return both;
}

// The k-step variances h_n .. h_(n+H-1) and their sum, as garch11.Forecast.
struct Forecast {
  std::vector<double> variance;
  double sum = 0.0;
};

}  // namespace

// Does not throw for a series that cannot be fitted: the outcome stays in fit.stop, and callers
// pass the result to raise_if_refused. This lets fit_many finish every series before it reports
// one.
FittedSeries fit_series(std::string name, std::vector<double> y, const FitOptions& options) {
  FittedSeries fitted;
  fitted.label.file = std::move(name);
  // The series moves in before the fit because the properties of the finished object read it
  // again.
  fitted.y = std::move(y);
  // Started after the moves, so the time covers fit_garch11 alone; a steady clock is not disturbed
  // by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  fitted.fit = fit_garch11(fitted.y.data(), fitted.n(), options);
  fitted.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return fitted;
}

void raise_if_refused(const FittedSeries& fitted) {
  // The complaint is taken from the tools' own output function, so Python shows the same wording.
  // The time passed is 0.0, where summary() passes the measured one.
  if (!has_estimate(fitted.fit.stop))
    throw py::value_error(series_output(fitted.label, fitted.n(), fitted.fit, false, 0.0).complaint);
}

void add_fit_class(py::module_& module) {
  // Neither class defines a constructor or a setter for Python, so objects come only from the
  // module's calls and cannot be altered.
  py::class_<Forecast>(module, "Forecast",
                       "Variance forecasts from a fit: the variances of the next `horizon` "
                       "values and their sum (the variance of their total).")
      .def_property_readonly("variance", [](const Forecast& f) { return array_of(f.variance); },
                             "h_n .. h_(n+H-1), the variances of y_(n+1) .. y_(n+H)")
      .def_readonly("sum", &Forecast::sum, "their sum, in index order")
      .def("__repr__", [](const Forecast& f) {
        // Python's own repr writes the sum, so the digits shown read back to the same double.
        return "<garch11.Forecast of " + std::to_string(f.variance.size()) + " variances, sum " +
               py::repr(py::float_(f.sum)).cast<std::string>() + ">";
      });

  py::class_<FittedSeries> c(module, "Fit",
                             "A GARCH(1,1) fit of one series (made by garch11.fit and "
                             "garch11.fit_many): the estimate, its statistics, and the "
                             "variances and forecasts it gives.");
  using F = FittedSeries;
  c.def_property_readonly("name", [](const F& f) { return f.label.file; },
                          "the series' name in summary(), to_dict() and messages");
  c.def_property_readonly("omega", [](const F& f) { return f.fit.estimate.omega; });
  c.def_property_readonly("alpha", [](const F& f) { return f.fit.estimate.alpha; });
  c.def_property_readonly("beta", [](const F& f) { return f.fit.estimate.beta; });
  c.def_property_readonly("params", [](const F& f) { return parameter_array(f.fit.estimate); },
                          "(omega, alpha, beta)");
  c.def_property_readonly("se", [](const F& f) { return parameter_array(f.fit.se); },
                          "robust standard errors (the sandwich H^-1 B H^-1), NaN where "
                          "undefined");
  c.def_property_readonly("se_hessian", [](const F& f) { return parameter_array(f.fit.se_hessian); },
                          "standard errors from the Hessian alone");
  c.def_property_readonly("covariance", [](const F& f) { return matrix_array(f.fit.covariance); },
                          "robust covariance, rows and columns omega, alpha, beta");
  c.def_property_readonly("covariance_hessian",
                          [](const F& f) { return matrix_array(f.fit.covariance_hessian); });
  c.def_property_readonly("s", [](const F& f) { return f.fit.s; },
                          "the kernel's s at the estimate: sum of y_t^2 / h_t + ln h_t");
  c.def_property_readonly("log_likelihood", [](const F& f) { return f.fit.log_likelihood; },
                          "-(s + (n - 1) ln 2 pi) / 2");
  c.def_property_readonly("n", &F::n);
  c.def_property_readonly("converged", [](const F& f) { return f.fit.converged; });
  c.def_property_readonly("stop", [](const F& f) { return std::string(fit_stop_name(f.fit.stop)); },
                          "why the fit stopped, as garch-fit --json names it");
  c.def_property_readonly("message", [](const F& f) { return f.fit.message; });
  c.def_property_readonly("omega_at_bound", [](const F& f) { return f.fit.omega_at_bound; });
  c.def_property_readonly("alpha_at_zero", [](const F& f) { return f.fit.alpha_at_zero; });
  c.def_property_readonly("beta_at_zero", [](const F& f) { return f.fit.beta_at_zero; });
  c.def_property_readonly("persistence_at_bound",
                          [](const F& f) { return f.fit.persistence_at_bound; });
  c.def_property_readonly("iterations", [](const F& f) { return f.fit.iterations; });
  c.def_property_readonly("evaluations", [](const F& f) { return f.fit.evaluations; });
  c.def_property_readonly("persistence", [](const F& f) { return f.fit.persistence; });
  c.def_property_readonly("long_run_variance", [](const F& f) { return f.fit.long_run_variance; });
  c.def_property_readonly("half_life", [](const F& f) { return f.fit.half_life; }, "in steps");
  c.def_property_readonly("start_variance", [](const F& f) { return f.fit.start_variance; },
                          "h_0, the series' sample variance");
  c.def_property_readonly("seconds", [](const F& f) { return f.seconds; },
                          "the fit's time, without converting the input");
  c.def_property_readonly("conditional_variance", [](const F& f) { return array_of(variances_of(f)); },
                          "h_1 .. h_n: the recursion over the series from h_0 under the "
                          "estimate; the last is the next value's variance");
  c.def_property_readonly("standardized_residuals",
                          [](const F& f) { return array_of(residuals_of(f)); },
                          "y_t / sqrt(h_t) for t = 1 .. n-1 (y_0 has none)");
  c.def(
      "forecast",
      [](const F& f, int horizon) {
        // The horizon is checked while the arguments are evaluated, so a bad one raises before the
        // recursion over the series starts.
        VarianceForecast forecast = variance_forecast_of(f, forecast_horizon(horizon));
        return Forecast{std::move(forecast.path), forecast.sum};
      },
      py::arg("horizon") = 1, "The variances of the next `horizon` values and their sum.");
  c.def(
      "value_at_risk",
      [](const F& f, const std::vector<double>& levels) {
        // The same named levels go to the computation and to the dictionary, which keeps each risk
        // under its own key. The horizon is fixed at 1, the next value.
        const std::vector<RiskLevel> named = risk_levels(levels);
        return risks_dict(named, forecast_of(f, 1, named).risks);
      },
      py::arg("levels") = std::vector<double>{0.01, 0.05},
      "The next value's value at risk and expected shortfall at each level, Gaussian and "
      "filtered (the standardized residuals' own tail), as returns: {'var': {'0.01': "
      "{'gaussian': g, 'filtered': f}, ...}, 'es': {...}}.");
  c.def("summary",
        [](const F& f) {
          return series_output(f.label, f.n(), f.fit, false, f.seconds).report;
        },
        "The text garch-fit prints for the series.");
  c.def(
      "to_dict",
      [](const F& f, int forecast, const std::vector<double>& levels) {
        std::string more;
        // With the default of 0 no forecast is made and levels is not looked at. Any other number
        // goes through forecast_horizon, so -1 raises instead of counting as none.
        if (forecast) {
          const std::vector<RiskLevel> named = risk_levels(levels);
          more = forecast_json(forecast_of(f, forecast_horizon(forecast), named), named);
        }
        // The dictionary is built from the JSON line itself rather than from the fields, so a key
        // added to json_report appears here with no change to this method.
        return json_values(json_report(f.label, f.n(), f.fit, f.seconds, more),
                           {"n", "column", "iterations", "evaluations"});
      },
      py::arg("forecast") = 0, py::arg("levels") = std::vector<double>{0.01, 0.05},
      "The keys and values of garch-fit --json's line for the series (with forecast=H, "
      "those of garch-fit --json --forecast H --var LEVELS).");
  c.def("__repr__", [](const F& f) {
    const auto number = [](double x) { return py::repr(py::float_(x)).cast<std::string>(); };
    return "<garch11.Fit " + f.label.file + ": omega=" + number(f.fit.estimate.omega) +
           " alpha=" + number(f.fit.estimate.alpha) + " beta=" + number(f.fit.estimate.beta) +
           ", " + fit_stop_name(f.fit.stop) + ">";
  });
}
