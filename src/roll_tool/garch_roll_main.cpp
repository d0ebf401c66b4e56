// garch-roll: walks each series given (a file, or each column of a panel)
// forward with walk_forward, on as many threads as asked, and writes each
// date's forecasts and each series' backtests in input order; see
// roll_tool_usage.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fit_tool/series_input.h"
#include "fit_tool/series_jobs.h"
#include "fit_tool/tool_main.h"
#include "fit_tool/tool_output.h"
#include "forecast/walk_forward.h"
#include "roll_tool/roll_command_line.h"
#include "roll_tool/roll_report.h"

namespace {

// One series' state as it passes through run: the first callback fills `source` and then `walk`,
// and the second reports from both.
struct Job {
  SeriesSource source;
  Walk walk;
};

// RollSeries holds references and a raw pointer into `options` and `job`, so the view lives no
// longer than this call. The pointer to the dates is null for a series without them.
std::string report(const RollToolOptions& options, const Job& job) {
  const RollSeries series{job.source.label, options.walk, options.levels, job.walk,
                          job.source.dates.get()};
  switch (options.format) {
    case RollFormat::json: return roll_json(series);
    case RollFormat::csv: return roll_csv(series);
    case RollFormat::text: break;
  }
  return roll_text(series);
}

int run(const RollToolOptions& options) {
  std::vector<Job> jobs = series_jobs<Job>(options.files, options.columns);
  Output output;
  // Written before the jobs start, so the header comes first and appears once however many series
  // follow.
  if (options.format == RollFormat::csv) output.write(roll_csv_header(options.walk, options.levels));
  return run_series_jobs(
      jobs, options.threads, output,
      [&](Job& job) {
        read_numbers(job.source);
        // A failed read leaves the walk as constructed, so the next callback has to look at the
        // source's error first.
        if (!job.source.error.empty()) return;
        const std::vector<double>& y = job.source.series;
        job.walk = walk_forward(y.data(), static_cast<std::int32_t>(y.size()), options.walk);
        job.source.series = {};
      },
      [&](Job& job) {
        const std::string name = label_text(job.source.label);
        if (!job.source.error.empty() || !job.walk.error.empty()) {
          // The walk's error gets the series' name in front; the source's error is passed on as it
          // stands.
          output.complain(job.source.error.empty() ? name + ": cannot walk: " + job.walk.error
                                                   : job.source.error);
          return false;
        }
        output.write(report(options, job));
        const WalkSummary& summary = job.walk.summary;
        // Worked out before the walk is reset below, since `summary` refers into it.
        const bool all_converged = summary.not_converged == 0;
        if (!all_converged)
          output.complain(name + ": " + std::to_string(summary.not_converged) + " of " +
                          std::to_string(summary.refits) +
                          " refits did not converge, the first at t = " +
                          std::to_string(summary.first_not_converged_t) + ": " +
                          summary.first_not_converged_message);
        job.walk = {};
        // A series with unconverged refits has its report written in full, yet returns false as an
        // unreadable one does.
        return all_converged;
      });
}

int print_usage() {
  std::fputs(roll_tool_usage, stdout);
  // Flushing here brings out a failed write of the help, which then gives status 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  return tool_main<RollToolOptions>("garch-roll", argc, argv, parse_roll_command_line, print_usage,
                                    run);
}
