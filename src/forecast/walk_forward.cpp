/*
 * Checks the options, then walks the dates in three passes. The first goes in date order, because
 * a refit takes its warm starts and check from the refit before it; it stores on each date the
 * parameters in force. The second hands the finished list to DateForecaster, which fills in
 * variances and tail risks, several dates at a time where there are lanes. The third sets each
 * realised return against its date's value at risk, and add_backtests then condenses the dates
 * into the summary. An error ends the walk before the second pass.
 */
#include "walk_forward.h"

#include <chrono>
#include <optional>

#include "conditional_variances.h"
#include "vvar.h"

namespace {

std::string count(std::int32_t n) { return std::to_string(n); }

// Each date's forecasts under the parameters in force, from its window
// alone; the buffers, the levels' Gaussian factors and the filtered tail's
// bound are held from one date to the next, nothing else.  Successive dates
// run side by side, a lane each, where the build has lanes: the recursion is
// a chain of dependent roundings, and the lanes take several such chains in
// the time of one.
class DateForecaster {
 public:
  // Keeps the pointer and a reference to the options, not copies, so both must outlive the object;
  // walk_forward uses it as a temporary within one statement.
  DateForecaster(const double* y, const WalkOptions& options)
      : y_(y), options_(options), lanes_(side_by_side_windows()), tails_(options.levels) {}

  // dates: successive, each with its parameters in force.
  void forecast(std::vector<WalkDate>& dates) {
    const std::size_t lanes = static_cast<std::size_t>(lanes_);
    std::size_t i = 0;
    // Whole groups only; the loop below takes the remainder, or every date without lanes. With 4
    // lanes and 10 dates, two groups cover dates[0] to dates[7], and dates[8] and dates[9] run
    // alone.
    if (lanes > 1)
      for (; i + lanes <= dates.size(); i += lanes) forecast_side_by_side(&dates[i]);
    for (; i < dates.size(); ++i) forecast_alone(dates[i]);
  }

 private:
  // The window ends with y_t, which is y[t - 1].
  std::int32_t window_begin(std::int32_t t) const {
    // With a window of 1000, date t = 1005 begins at index 5 and covers y[5] to y[1004].
    return options_.expanding ? 0 : t - options_.window;
  }

  void forecast_alone(WalkDate& date) {
    const double* values = y_ + window_begin(date.t);
    const std::int32_t m = date.t - window_begin(date.t);
    // One fewer than the values, since the window's first value has no residual.
    residuals_.resize(static_cast<std::size_t>(m - 1));
    const double start_variance = vvar(values, static_cast<std::uint32_t>(m));
    const double next_variance = next_variance_and_residuals(values, m, date.parameters,
                                                             start_variance, residuals_.data());
    finish(date, next_variance, residuals_.data(), 1);
  }

  // dates[0 .. lanes_ - 1], successive: their moving windows start one
  // value apart, their expanding ones end one value apart.
  void forecast_side_by_side(WalkDate* dates) {
    const std::size_t lanes = static_cast<std::size_t>(lanes_);
    const bool expanding = options_.expanding;
    // m is the first lane's count. Moving windows share it; an expanding lane j has m + j values.
    const std::int32_t begin = window_begin(dates[0].t), m = dates[0].t - begin;
    const double* first = y_ + begin;
    parameters_.resize(lanes);
    start_variances_.resize(lanes);
    next_variances_.resize(lanes);
    const auto values = static_cast<std::uint32_t>(m);
    for (std::size_t j = 0; j < lanes; ++j) {
      parameters_[j] = dates[j].parameters;
      start_variances_[j] = expanding ? vvar(first, values + static_cast<std::uint32_t>(j))
                                      : vvar(first + j, values);
    }
    // Room for the longest lane: with m = 1000 and 4 expanding lanes, the last has 1003 values and
    // so 1002 residuals, giving 1002 rows of 4.
    const std::size_t rows = static_cast<std::size_t>(m - 1) + (expanding ? lanes - 1 : 0);
    residuals_.resize(rows * lanes);
    next_variances_and_residuals_side_by_side(first, m, expanding, parameters_.data(),
                                              start_variances_.data(), next_variances_.data(),
                                              residuals_.data());
    // Lane j's residuals sit at j, j + lanes, j + 2 * lanes and so on, hence the offset and the
    // stride.
    for (std::size_t j = 0; j < lanes; ++j)
      finish(dates[j], next_variances_[j], residuals_.data() + j, lanes);
  }

  // Common end of both paths. It works out m again from the date itself, so a shorter expanding
  // lane stops at its own last residual and leaves the rows past it unread.
  void finish(WalkDate& date, double next_variance, const double* residuals,
              std::size_t stride) {
    date.forecast = forecast_variance(next_variance, date.parameters, options_.horizon);
    const std::int32_t m = date.t - window_begin(date.t);
    tails_.compute(next_variance, residuals, static_cast<std::size_t>(m - 1), stride,
                   date.risks);
  }

  const double* y_;
  const WalkOptions& options_;
  int lanes_;
  RollingTailRisks tails_;
  std::vector<double> residuals_;  // y_t / sqrt(h_t), t = 1 .. m-1, a date's or interleaved
  std::vector<Garch11Parameters> parameters_;
  std::vector<double> start_variances_, next_variances_;
};

// Needs the violations already filled in, and a horizon of at least 1, as path.front() must exist.
// Dates without a realised return are skipped in both loops, so losses and coverage rest on the
// same dates.
void add_backtests(const std::vector<WalkDate>& dates, const WalkOptions& options,
                   WalkSummary& summary) {
  std::vector<double> realised, variances;
  for (const WalkDate& date : dates) {
    if (!date.has_realised) continue;
    realised.push_back(date.realised);
    variances.push_back(date.forecast.path.front());
  }
  summary.loss = forecast_loss(realised, variances);
  for (std::size_t level = 0; level < options.levels.size(); ++level) {
    std::vector<bool> gaussian, filtered;
    for (const WalkDate& date : dates) {
      if (!date.has_realised) continue;
      gaussian.push_back(date.violations[level].gaussian);
      filtered.push_back(date.violations[level].filtered);
    }
    summary.gaussian.push_back(coverage_backtest(gaussian, options.levels[level]));
    summary.filtered.push_back(coverage_backtest(filtered, options.levels[level]));
  }
}

}  // namespace

std::string walk_options_error(const WalkOptions& options) {
  if (options.window < fit_min_values)
    return "a window of " + count(options.window) + " values, fewer than a fit takes (" +
           count(fit_min_values) + ")";
  if (options.refit_every < 1) return "a refit every " + count(options.refit_every) + " dates";
  if (options.horizon < 1) return "a horizon of " + count(options.horizon) + " dates";
  // Zero stands for the default start and passes; a negative start is caught here too, being below
  // the window.
  if (options.start != 0 && options.start < options.window)
    return "a first date t = " + count(options.start) + " before the first full window, t = " +
           count(options.window);
  // Written as a negation so that a NaN level, which fails both comparisons, is rejected.
  for (const double level : options.levels)
    if (!(level > 0.0 && level <= 0.5)) return "a level outside (0, 0.5]";
  return {};
}

Walk walk_forward(const double* y, std::int32_t n, const WalkOptions& options) {
  Walk walk;
  walk.error = walk_options_error(options);
  if (!walk.error.empty()) return walk;
  if (options.window > n) {
    walk.error = "a window of " + count(options.window) + " values, longer than the series (" +
                 count(n) + ")";
    return walk;
  }
  const std::int32_t first = options.start ? options.start : options.window;
  // Past this check n - first is not negative, so the count reserved below cannot wrap: n = 1200
  // and first = 1000 give 201 dates.
  if (first > n) {
    walk.error = "a first date t = " + count(first) + " after the series' last, t = " + count(n);
    return walk;
  }
  WalkSummary& summary = walk.summary;
  std::optional<FitResult> last_refit;
  walk.dates.reserve(static_cast<std::size_t>(n - first) + 1);
  for (std::int32_t t = first; t <= n; ++t) {
    // The window ends with y_t, which is y[t - 1].
    const std::int32_t begin = options.expanding ? 0 : t - options.window;
    const double* window = y + begin;
    const std::int32_t m = t - begin;
    WalkDate date;
    date.t = t;
    // The first date gives 0 % refit_every == 0 and so always refits, which is why last_refit
    // holds a value wherever it is read below. With first = 1000 and refit_every = 5, refits fall
    // on 1000, 1005, 1010.
    date.refit = (t - first) % options.refit_every == 0;
    if (date.refit) {
      FitOptions fit_options = options.fit;
      // Whatever the caller put in these two fields is dropped, so the first refit starts without
      // them.
      fit_options.warm_starts.clear();
      fit_options.check = {};
      if (last_refit) {
        fit_options.warm_starts = last_refit->optima;
        fit_options.check = last_refit->check;
      }
      const auto started = std::chrono::steady_clock::now();
      FitResult fit = fit_garch11(window, m, fit_options);
      summary.seconds +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      // One refit without an estimate fails the whole walk: the dates gathered so far are
      // discarded.
      if (!has_estimate(fit.stop)) {
        walk.error = "t = " + count(t) + ": cannot fit: " + fit.message;
        walk.dates.clear();
        return walk;
      }
      ++summary.refits;
      // The count rises only for a fit that did not converge, and the post-increment tests its old
      // value, so the date and message are stored just for the first such refit.
      if (!fit.converged && !summary.not_converged++) {
        summary.first_not_converged_t = t;
        summary.first_not_converged_message = fit.message;
      }
      // Moved from last, after its stop, convergence and message have been read.
      last_refit = std::move(fit);
    }
    date.parameters = last_refit->estimate;
    date.s = last_refit->s;
    walk.dates.push_back(std::move(date));
  }
  // The forecasts once every date has its parameters: they feed no refit.
  DateForecaster(y, options).forecast(walk.dates);
  for (WalkDate& date : walk.dates) {
    // The last date has no next value, and y[n] would lie past the series.
    if (date.t == n) continue;
    // The comparison below is strict and on the return's own scale: against a value at risk of
    // -0.02, a return of -0.03 is a violation and one of exactly -0.02 is not.
    date.has_realised = true;
    date.realised = y[date.t];  // y_(t+1)
    for (const LevelRisk& risk : date.risks)
      date.violations.push_back({date.realised < risk.gaussian.value_at_risk,
                                 date.realised < risk.filtered.value_at_risk});
  }
  add_backtests(walk.dates, options, summary);
  return walk;
}
