#include "walk_forward.h"

#include <chrono>
#include <optional>

#include "conditional_variances.h"
#include "vvar.h"

namespace {

std::string count(std::int32_t n) { return std::to_string(n); }

// The date's forecasts under the parameters in force, from its window
// values[0 .. m-1] alone.
void forecast_date(const double* values, std::int32_t m, const WalkOptions& options,
                   WalkDate& date) {
  const double start_variance = vvar(values, static_cast<std::uint32_t>(m));
  const std::vector<double> variances =
      conditional_variances(values, m, date.parameters, start_variance);
  const double next_variance = variances.back();
  date.forecast = forecast_variance(next_variance, date.parameters, options.horizon);
  date.risks = tail_risks(next_variance, standardized_residuals(values, m, variances),
                          options.levels);
}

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
  if (options.start != 0 && options.start < options.window)
    return "a first date t = " + count(options.start) + " before the first full window, t = " +
           count(options.window);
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
    date.refit = (t - first) % options.refit_every == 0;
    if (date.refit) {
      FitOptions fit_options = options.fit;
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
      if (!has_estimate(fit.stop)) {
        walk.error = "t = " + count(t) + ": cannot fit: " + fit.message;
        walk.dates.clear();
        return walk;
      }
      ++summary.refits;
      if (!fit.converged && !summary.not_converged++) {
        summary.first_not_converged_t = t;
        summary.first_not_converged_message = fit.message;
      }
      last_refit = std::move(fit);
    }
    date.parameters = last_refit->estimate;
    date.s = last_refit->s;
    forecast_date(window, m, options, date);
    if (t < n) {
      date.has_realised = true;
      date.realised = y[t];  // y_(t+1)
      for (const LevelRisk& risk : date.risks)
        date.violations.push_back({date.realised < risk.gaussian.value_at_risk,
                                   date.realised < risk.filtered.value_at_risk});
    }
    walk.dates.push_back(std::move(date));
  }
  add_backtests(walk.dates, options, summary);
  return walk;
}
