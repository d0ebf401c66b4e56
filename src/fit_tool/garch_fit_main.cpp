// garch-fit: fits GARCH(1,1) to each series given (a file, or each column of
// a panel) with fit_garch11, on as many threads as asked, and writes the
// results in input order; see fit_tool_usage.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "fit/garch_fit.h"
#include "fit_tool/command_line.h"
#include "fit_tool/fit_forecast.h"
#include "fit_tool/fit_report.h"
#include "fit_tool/in_order_pool.h"
#include "fit_tool/series_input.h"
#include "fit_tool/tool_output.h"

namespace {

// One series to fit, with its fit.
struct Job {
  SeriesSource source;
  FitResult fit;
  double seconds = 0.0;
  FitForecast forecast;  // with --forecast
};

void fit(Job& job, const FitToolOptions& options) {
  read_numbers(job.source);
  if (!job.source.error.empty()) return;
  const std::vector<double>& series = job.source.series;
  const auto start = std::chrono::steady_clock::now();
  job.fit = fit_garch11(series.data(), static_cast<std::int32_t>(series.size()));
  job.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (options.forecast && has_estimate(job.fit.stop))
    job.forecast = forecast_after_fit(series.data(), static_cast<std::int32_t>(series.size()),
                                      job.fit, options.forecast, options.levels);
}

int run(const FitToolOptions& options) {
  std::vector<SeriesSource> sources;
  for (const std::string& path : options.files) add_series_sources(path, options.columns, sources);
  std::vector<Job> jobs(sources.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i].source = std::move(sources[i]);

  Output output;
  bool all_fitted = true;
  const unsigned threads = options.threads ? options.threads : usable_cores();
  run_in_order(
      jobs.size(), threads, [&](std::size_t i) { fit(jobs[i], options); },
      [&](std::size_t i) {
        Job& job = jobs[i];
        const SeriesLabel& label = job.source.label;
        if (!job.source.error.empty()) {
          output.complain(job.source.error);
          all_fitted = false;
          return;
        }
        const auto n = static_cast<std::int32_t>(job.source.series.size());
        job.source.series = {};
        const std::string more = !options.forecast ? ""
                                 : options.json    ? forecast_json(job.forecast, options.levels)
                                                   : forecast_text(job.forecast, options.levels);
        const SeriesOutput series =
            series_output(label, n, job.fit, options.json, job.seconds, more);
        if (!series.report.empty()) output.write(series.report);
        if (!series.complaint.empty()) {
          output.complain(series.complaint);
          all_fitted = false;
        }
      });
  const bool written = output.close();
  return written && all_fitted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // Past a file-size limit a write then fails with EFBIG, reported, instead
  // of the signal ending the process silently.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  std::string error;
  const std::optional<FitToolOptions> options = parse_command_line(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  if (options->help) {
    Output output;
    output.write(fit_tool_usage);
    return output.close() ? 0 : 1;
  }
  try {
    return run(*options);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "garch-fit: out of memory\n");
    return 1;
  }
}
