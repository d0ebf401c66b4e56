// garch11.fit and garch11.fit_many.
#include "python/fit_calls.h"

#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

#include "fit_tool/in_order_pool.h"
#include "python/call_options.h"
#include "python/fitted_series.h"
#include "python/series_conversion.h"
#include "python/tool_floating_point.h"

namespace {

FittedSeries fit(py::handle y, double max_persistence, int max_iterations, std::string name) {
  // Options are checked before y is converted, so a bad option is reported first even when y is
  // bad too.
  const FitOptions options = fit_options(max_persistence, max_iterations);
  std::vector<double> series = series_values(y, "y");
  FittedSeries fitted;
  {
    // Nothing in this block may touch a Python object. The series is already a std::vector and the
    // name a std::string, so the fit needs nothing from the interpreter. On leaving the block, by
    // an exception too, tool_arithmetic is destroyed first and then the lock is taken back.
    const py::gil_scoped_release other_threads_run;
    const ToolFloatingPoint tool_arithmetic;
    fitted = fit_series(std::move(name), std::move(series), options);
  }
  // Stays after the block, since raising a Python error needs the lock.
  raise_if_refused(fitted);
  return fitted;
}

std::vector<FittedSeries> fit_many(py::handle panel, const std::optional<int>& threads,
                                   double max_persistence, int max_iterations,
                                   const std::optional<std::vector<std::string>>& names) {
  const FitOptions options = fit_options(max_persistence, max_iterations);
  const unsigned thread_total = thread_count(threads);
  PanelSeries input = panel_series(panel, names);
  // Sized before the workers start, so each writes its own element with no reallocation and no
  // lock, and the list keeps the panel's order whichever fit ends first.
  std::vector<FittedSeries> fits(input.series.size());
  {
    const py::gil_scoped_release other_threads_run;
    // The calling thread computes under the tools' control, and every
    // worker takes it from there (run_in_order), whatever control a new
    // thread would start with.
    const ToolFloatingPoint tool_arithmetic;
    run_in_order(
        fits.size(), thread_total,
        [&](std::size_t i) {
          // The name and the series are moved out, so each index can be run only once and input is
          // spent afterwards.
          fits[i] = fit_series(std::move(input.names[i]), std::move(input.series[i]), options);
        },
        [](std::size_t) {});
  }
  // Scans by index once all fits are done: if series 2 and 5 are both refused, the error is about
  // series 2, and the other fits are dropped with the list.
  for (const FittedSeries& fitted : fits) raise_if_refused(fitted);
  return fits;
}

}  // namespace

void add_fit_calls(py::module_& module) {
  // The Python defaults are read from a default FitOptions, so a change to the struct's defaults
  // reaches both signatures.
  const FitOptions defaults;
  module.def("fit", &fit, py::arg("y"), py::kw_only(),
             py::arg("max_persistence") = defaults.max_persistence,
             py::arg("max_iterations") = defaults.max_iterations, py::arg("name") = "y",
             R"(Fits GARCH(1,1) with zero mean to the series y by maximum likelihood, as
garch-fit does: the same estimate, statistics and messages, to the bit.

y: anything NumPy reads as a one-dimensional array of real numbers (copied as
float64; never modified).  name: how summary(), to_dict() and messages name
the series.  Returns a garch11.Fit.  ValueError with garch-fit's line where the
series cannot be fitted (fewer than 10 values, a value that is not finite, a
zero sample variance) or an option is out of range; TypeError where y does not
hold real numbers.)");
  module.def("fit_many", &fit_many, py::arg("Y"), py::kw_only(), py::arg("threads") = py::none(),
             py::arg("max_persistence") = defaults.max_persistence,
             py::arg("max_iterations") = defaults.max_iterations, py::arg("names") = py::none(),
             R"(Fits each series of Y on `threads` native threads (None: every core the
process may use), the interpreter's lock released; a list of garch11.Fit in
Y's order, each the same bits as garch11.fit of that series.

Y: a list of one-dimensional series of any lengths (named Y[i]), or a
two-dimensional array, dates by series (each column a series, named Y[:, j]);
names, where given, name them instead (a DataFrame's columns, say).
Every series is fitted; then ValueError for the first that could not be.)");
}
