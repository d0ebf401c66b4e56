// garch11.roll and garch11.roll_many: walk_forward, its dates as NumPy
// arrays and its summary as garch-roll --json writes it.
#include "python/roll_calls.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fit_tool/in_order_pool.h"
#include "forecast/walk_forward.h"
#include "python/call_options.h"
#include "python/json_values.h"
#include "python/series_conversion.h"
#include "python/tool_floating_point.h"
#include "roll_tool/roll_report.h"

namespace py = pybind11;

namespace {

// The walk's options, each checked as garch-roll checks its arguments.
struct RollOptions {
  // walk.levels is derived from `levels` below and must keep its length and order: by_level counts
  // i over `levels` and uses it to index the risks and violations of each date.
  WalkOptions walk;
  std::vector<RiskLevel> levels;
};

// Gathers the arguments that roll and roll_many share. It throws Python exceptions, so it runs
// while the interpreter's lock is held, before any series is converted or walked.
RollOptions roll_options(std::int32_t window, bool expanding, std::int32_t refit_every,
                         const std::optional<std::int32_t>& start, int horizon,
                         const std::vector<double>& levels, double max_persistence,
                         int max_iterations) {
  RollOptions options;
  options.walk.fit = fit_options(max_persistence, max_iterations);
  options.levels = risk_levels(levels);
  options.walk.levels = level_values(options.levels);
  options.walk.window = window;
  options.walk.expanding = expanding;
  options.walk.refit_every = refit_every;
  // An absent start becomes 0 on the next line, so an explicit 0 is refused here; otherwise it
  // would be read as "not given".
  if (start && *start < 1) throw py::value_error("start must be None or at least 1");
  options.walk.start = start.value_or(0);
  options.walk.horizon = forecast_horizon(horizon);
  // Comes last because it judges the options together, once each field has been filled in.
  const std::string error = walk_options_error(options.walk);
  if (!error.empty()) throw py::value_error(error);
  return options;
}

// One series' name and its walk. It holds no Python object, so a worker can fill it without the
// interpreter's lock.
struct Walked {
  std::string name;
  Walk walk;
};

// An array of one value a date.
template <class T, class Value>
py::array_t<T> by_date(const Walk& walk, Value value) {
  // Sized to the number of dates, then filled in their order, so index i means the same date in
  // each array of the result. A walk without dates gives an empty array.
  py::array_t<T> array(static_cast<py::ssize_t>(walk.dates.size()));
  T* out = array.mutable_data();
  for (const WalkDate& date : walk.dates) *out++ = value(date);
  return array;
}

// {level: {"gaussian": array, "filtered": array}} of one value a date each way.
template <class T, class Value>
py::dict by_level(const RollOptions& options, const Walk& walk, Value value) {
  py::dict levels;
  // `value` is called with the level's index and whether the filtered figure is wanted. With the
  // default levels, i = 0 fills the entry '0.01' and i = 1 the entry '0.05'.
  for (std::size_t i = 0; i < options.levels.size(); ++i) {
    py::dict ways;
    ways["gaussian"] = by_date<T>(walk, [&](const WalkDate& d) { return value(d, i, false); });
    ways["filtered"] = by_date<T>(walk, [&](const WalkDate& d) { return value(d, i, true); });
    levels[py::str(options.levels[i].text)] = ways;
  }
  return levels;
}

// The summary line of garch-roll --json, less what names the series.
py::dict summary_dict(const RollOptions& options, const Walked& walked) {
  // The report needs a label to write its line; the keys that identify the series and the line are
  // dropped again below.
  SeriesLabel label;
  label.file = walked.name;
  const RollSeries series{label, options.walk, options.levels, walked.walk};
  // The keys listed hold counts and stay Python ints; the other numbers become floats, so a
  // statistic that happens to be written 0 arrives as 0.0.
  py::dict summary = json_values(roll_summary_json(series),
                                 {"column", "dates", "backtested", "refits", "not_converged",
                                  "violations", "qlike_left_out"});
  // pop without a default raises KeyError, so roll_summary_json must go on writing both keys.
  for (const char* key : {"series", "summary"}) summary.attr("pop")(key);
  // These two come straight from the walk and not through the JSON, so the number needs no entry
  // among the count keys above.
  summary["first_not_converged_t"] = walked.walk.summary.first_not_converged_t;
  summary["first_not_converged_message"] = walked.walk.summary.first_not_converged_message;
  return summary;
}

// Builds Python objects throughout, so it needs the interpreter's lock. Both callers first pass
// the walk through raise_if_not_walked, so a walk that reports an error never gets here.
py::dict walk_dict(const RollOptions& options, const Walked& walked) {
  const Walk& walk = walked.walk;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  py::dict rows;
  rows["t"] = by_date<std::int32_t>(walk, [](const WalkDate& d) { return d.t; });
  rows["refit"] = by_date<bool>(walk, [](const WalkDate& d) { return d.refit; });
  rows["omega"] = by_date<double>(walk, [](const WalkDate& d) { return d.parameters.omega; });
  rows["alpha"] = by_date<double>(walk, [](const WalkDate& d) { return d.parameters.alpha; });
  rows["beta"] = by_date<double>(walk, [](const WalkDate& d) { return d.parameters.beta; });
  rows["s"] = by_date<double>(walk, [](const WalkDate& d) { return d.s; });
  // The path starts at the forecast of y_(t+1), so its first entry is the one-step variance
  // whatever the horizon.
  rows["variance"] = by_date<double>(walk, [](const WalkDate& d) { return d.forecast.path.front(); });
  // At horizon 1 the path would only repeat 'variance', so both keys are left out; callers must
  // not expect them there.
  if (options.walk.horizon > 1) {
    const auto horizon = static_cast<py::ssize_t>(options.walk.horizon);
    py::array_t<double> path({static_cast<py::ssize_t>(walk.dates.size()), horizon});
    // Unchecked access skips the bounds tests, so the loops must stay within the shape given
    // above, and each date's path must hold at least `horizon` values. Row i is a date and column
    // k the forecast of y_(t+1+k): with horizon 5 the last column, k = 4, is y_(t+5).
    auto cells = path.mutable_unchecked<2>();
    for (py::ssize_t i = 0; i < cells.shape(0); ++i)
      for (py::ssize_t k = 0; k < horizon; ++k)
        cells(i, k) = walk.dates[static_cast<std::size_t>(i)].forecast.path[static_cast<std::size_t>(k)];
    rows["variance_path"] = path;
    rows["variance_sum"] = by_date<double>(walk, [](const WalkDate& d) { return d.forecast.sum; });
  }
  // NaN stands in where the next value is not known, which keeps this array as long as the others.
  rows["realised"] = by_date<double>(
      walk, [&](const WalkDate& d) { return d.has_realised ? d.realised : nan; });
  rows["var"] = by_level<double>(options, walk, [](const WalkDate& d, std::size_t i, bool filtered) {
    const LevelRisk& r = d.risks[i];
    return filtered ? r.filtered.value_at_risk : r.gaussian.value_at_risk;
  });
  rows["es"] = by_level<double>(options, walk, [](const WalkDate& d, std::size_t i, bool filtered) {
    const LevelRisk& r = d.risks[i];
    return filtered ? r.filtered.expected_shortfall : r.gaussian.expected_shortfall;
  });
  rows["violation"] =
      by_level<bool>(options, walk, [](const WalkDate& d, std::size_t i, bool filtered) {
        // Returns before d.violations is read. False thus means either "no violation" or "nothing
        // to compare with"; NaN in 'realised' tells the two apart.
        if (!d.has_realised) return false;
        return filtered ? d.violations[i].filtered : d.violations[i].gaussian;
      });
  rows["summary"] = summary_dict(options, walked);
  return rows;
}

// Runs without the interpreter's lock, so it must not touch Python objects or raise Python errors.
// A series that cannot be walked is reported in walk.error, which the callers turn into an
// exception once they hold the lock again. The length fits an int32 because the conversions have
// checked it.
Walked walk_series(std::string name, const std::vector<double>& y, const WalkOptions& options) {
  return {std::move(name), walk_forward(y.data(), static_cast<std::int32_t>(y.size()), options)};
}

// ValueError with garch-roll's line where the series cannot be walked.
void raise_if_not_walked(const Walked& walked) {
  if (!walked.walk.error.empty())
    throw py::value_error(walked.name + ": cannot walk: " + walked.walk.error);
}

py::dict roll(py::handle y, std::int32_t window, bool expanding, std::int32_t refit_every,
              const std::optional<std::int32_t>& start, int horizon,
              const std::vector<double>& levels, double max_persistence, int max_iterations,
              std::string name) {
  // Options are checked before the series is converted, so a bad argument fails without copying
  // the data.
  const RollOptions options = roll_options(window, expanding, refit_every, start, horizon, levels,
                                           max_persistence, max_iterations);
  const std::vector<double> series = series_values(y, "y");
  Walked walked;
  {
    // The order of these two declarations matters: destructors run in reverse, so the thread's own
    // floating-point control is back before the lock is retaken and Python code can run. The block
    // ends before raise_if_not_walked and walk_dict, which need the lock.
    const py::gil_scoped_release other_threads_run;
    const ToolFloatingPoint tool_arithmetic;
    walked = walk_series(std::move(name), series, options.walk);
  }
  raise_if_not_walked(walked);
  return walk_dict(options, walked);
}

// Converts the whole panel under the lock, walks the series on native threads without it, then
// builds the dicts one after another with the lock held again.
std::vector<py::dict> roll_many(py::handle panel, const std::optional<int>& threads,
                                std::int32_t window, bool expanding, std::int32_t refit_every,
                                const std::optional<std::int32_t>& start, int horizon,
                                const std::vector<double>& levels, double max_persistence,
                                int max_iterations,
                                const std::optional<std::vector<std::string>>& names) {
  const RollOptions options = roll_options(window, expanding, refit_every, start, horizon, levels,
                                           max_persistence, max_iterations);
  const unsigned thread_total = thread_count(threads);
  // Not const: the workers move the names out and empty the series, so `input` must not be read
  // after the pool has run.
  PanelSeries input = panel_series(panel, names);
  // Given its full size up front so that no worker resizes it. Call i touches only slot i of the
  // walks, names and series, which is why the workers need no mutex.
  std::vector<Walked> walks(input.series.size());
  {
    const py::gil_scoped_release other_threads_run;
    const ToolFloatingPoint tool_arithmetic;  // handed on to every worker by run_in_order
    run_in_order(
        walks.size(), thread_total,
        [&](std::size_t i) {
          walks[i] = walk_series(std::move(input.names[i]), input.series[i], options.walk);
          input.series[i] = {};
        },
        [](std::size_t) {});
  }
  // Checked for the whole panel before a dict is built: if Y[1] and Y[3] both fail, the error
  // names Y[1], and no results are returned for the others.
  for (const Walked& walked : walks) raise_if_not_walked(walked);
  std::vector<py::dict> results;
  for (const Walked& walked : walks) results.push_back(walk_dict(options, walked));
  return results;
}

}  // namespace

void add_roll_calls(py::module_& module) {
  // The Python defaults are read from WalkOptions, so a changed default there reaches both
  // signatures. pybind11 converts them to Python objects as def runs, so these locals need not
  // outlive this function.
  const WalkOptions defaults;
  const std::vector<double> default_levels{0.01, 0.05};
  // pybind11 matches the py::arg entries to the C++ parameters by position, so their order must
  // follow roll's. Swapping two of the same type, such as window and refit_every, would still
  // compile.
  module.def("roll", &roll, py::arg("y"), py::kw_only(), py::arg("window") = defaults.window,
             py::arg("expanding") = false, py::arg("refit_every") = defaults.refit_every,
             py::arg("start") = py::none(), py::arg("horizon") = defaults.horizon,
             py::arg("levels") = default_levels,
             py::arg("max_persistence") = defaults.fit.max_persistence,
             py::arg("max_iterations") = defaults.fit.max_iterations, py::arg("name") = "y",
             R"(Walks y forward as garch-roll does: at each date t (1-based) from `start`
(None: the first full window, t = window) the parameters of the last refit
(every `refit_every` dates, on the last `window` values up to y_t, or with
expanding=True on y_1 .. y_t), the variance forecast of y_(t+1) (and on, to
y_(t+horizon)), and the value at risk and expected shortfall of y_(t+1) at
each level, Gaussian and filtered.

Returns a dict of NumPy arrays, one value a date: 't', 'refit', 'omega',
'alpha', 'beta', 's', 'variance' (of y_(t+1)), with horizon > 1
'variance_path' (dates by horizon) and 'variance_sum', 'realised' (y_(t+1),
NaN at the last date), 'var' and 'es' ({level: {'gaussian': array,
'filtered': array}}, levels keyed as '0.01'), 'violation' (the same of
booleans, False at the last date); and 'summary', the backtests as
garch-roll --json's summary line has them.)");
  // Here too the entries follow the C++ parameter order, with threads second and names last. With
  // names=None the series are called 'Y[0]' or 'Y[:, 0]' and so on, as panel_series names them.
  module.def("roll_many", &roll_many, py::arg("Y"), py::kw_only(),
             py::arg("threads") = py::none(), py::arg("window") = defaults.window,
             py::arg("expanding") = false, py::arg("refit_every") = defaults.refit_every,
             py::arg("start") = py::none(), py::arg("horizon") = defaults.horizon,
             py::arg("levels") = default_levels,
             py::arg("max_persistence") = defaults.fit.max_persistence,
             py::arg("max_iterations") = defaults.fit.max_iterations, py::arg("names") = py::none(),
             R"(garch11.roll of each series of Y (as garch11.fit_many takes them, with their names) on
`threads` native threads, the interpreter's lock released; a list of the
dicts in Y's order.)");
}
