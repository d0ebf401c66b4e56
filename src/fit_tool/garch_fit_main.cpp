// garch-fit: fits GARCH(1,1) to each series given (a file, or each column of
// a panel) with fit_garch11, on as many threads as asked, and writes the
// results in input order; see fit_tool_usage.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "fit/garch_fit.h"
#include "fit_tool/command_line.h"
#include "fit_tool/fit_forecast.h"
#include "fit_tool/fit_report.h"
#include "fit_tool/series_input.h"
#include "fit_tool/series_jobs.h"
#include "fit_tool/tool_main.h"
#include "fit_tool/tool_output.h"

namespace {

// One series to fit, with its fit.
struct Job {
  SeriesSource source;
  FitResult fit;
  double seconds = 0.0;
  FitForecast forecast;  // with --forecast
};

// May run on several threads at once, each call with a job of its own: it writes only to that job
// and reads the options. A read error stays in the job, to be reported when its turn to be written
// comes.
void fit(Job& job, const FitToolOptions& options) {
  read_numbers(job.source);
  if (!job.source.error.empty()) return;
  const std::vector<double>& series = job.source.series;
  // The time covers the fit alone, without reading the file or forecasting; a steady clock is not
  // disturbed by changes of the system time.
  const auto start = std::chrono::steady_clock::now();
  job.fit = fit_garch11(series.data(), static_cast<std::int32_t>(series.size()));
  job.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The forecast starts from the estimate, so a fit that stopped without one is passed over.
  if (options.forecast && has_estimate(job.fit.stop))
    job.forecast = forecast_after_fit(series.data(), static_cast<std::int32_t>(series.size()),
                                      job.fit, options.forecast, options.levels);
}

int run(const FitToolOptions& options) {
  std::vector<Job> jobs = series_jobs<Job>(options.files, options.columns);
  Output output;
  // The first callback computes and the second writes, which keeps all output out of fit. The
  // second returns true only for a series that was read, fitted and converged.
  return run_series_jobs(
      jobs, options.threads, output, [&](Job& job) { fit(job, options); },
      [&](Job& job) {
        if (!job.source.error.empty()) {
          output.complain(job.source.error);
          return false;
        }
        // Taken now because the next statement empties the series, while the report still needs
        // its length.
        const auto n = static_cast<std::int32_t>(job.source.series.size());
        job.source.series = {};
        const std::string more = !options.forecast ? ""
                                 : options.json    ? forecast_json(job.forecast, options.levels)
                                                   : forecast_text(job.forecast, options.levels);
        const SeriesOutput series =
            series_output(job.source.label, n, job.fit, options.json, job.seconds, more);
        // Both parts can be present: a fit that did not converge but has an estimate writes its
        // report and then its complaint, and still counts as failed.
        if (!series.report.empty()) output.write(series.report);
        if (series.complaint.empty()) return true;
        output.complain(series.complaint);
        return false;
      });
}

int print_usage() {
  Output output;
  output.write(fit_tool_usage);
  // The status depends on close, so a failure it reports while writing the help gives 1 and not 0.
  return output.close() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  return tool_main<FitToolOptions>("garch-fit", argc, argv, parse_command_line, print_usage, run);
}
