#pragma once
// A fitted series as the module hands it to Python (garch11.Fit): the fit,
// the series it was fitted to (a copy, for the variances and forecasts
// asked of it later) and the name its reports give it.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fit/garch_fit.h"
#include "fit_tool/fit_report.h"

namespace py = pybind11;

struct FittedSeries {
  SeriesLabel label;
  std::vector<double> y;
  FitResult fit;
  double seconds = 0.0;  // in fit_garch11 alone

  std::int32_t n() const { return static_cast<std::int32_t>(y.size()); }
};

// Fits `y` (named `name`) with `options`, timed as garch-fit times it.  Runs
// on any thread, without the interpreter's lock.
FittedSeries fit_series(std::string name, std::vector<double> y, const FitOptions& options);

// ValueError with garch-fit's line ("NAME: cannot fit: ...") where the fit
// refused the series.
void raise_if_refused(const FittedSeries& fitted);

// The class garch11.Fit.
void add_fit_class(py::module_& module);
