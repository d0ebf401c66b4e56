// garch-roll: walks each series given (a file, or each column of a panel)
// forward with walk_forward, on as many threads as asked, and writes each
// date's forecasts and each series' backtests in input order; see
// roll_tool_usage.

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "fit_tool/in_order_pool.h"
#include "fit_tool/series_input.h"
#include "fit_tool/tool_output.h"
#include "forecast/walk_forward.h"
#include "roll_tool/roll_command_line.h"
#include "roll_tool/roll_report.h"

namespace {

struct Job {
  SeriesSource source;
  Walk walk;
};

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
  std::vector<SeriesSource> sources;
  for (const std::string& path : options.files) add_series_sources(path, options.columns, sources);
  std::vector<Job> jobs(sources.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i].source = std::move(sources[i]);

  Output output;
  if (options.format == RollFormat::csv) output.write(roll_csv_header(options.walk, options.levels));
  bool all_walked = true;
  const unsigned threads = options.threads ? options.threads : usable_cores();
  run_in_order(
      jobs.size(), threads,
      [&](std::size_t i) {
        Job& job = jobs[i];
        read_numbers(job.source);
        if (!job.source.error.empty()) return;
        const std::vector<double>& y = job.source.series;
        job.walk = walk_forward(y.data(), static_cast<std::int32_t>(y.size()), options.walk);
        job.source.series = {};
      },
      [&](std::size_t i) {
        Job& job = jobs[i];
        const std::string name = label_text(job.source.label);
        if (!job.source.error.empty() || !job.walk.error.empty()) {
          output.complain(job.source.error.empty() ? name + ": cannot walk: " + job.walk.error
                                                   : job.source.error);
          all_walked = false;
          return;
        }
        output.write(report(options, job));
        const WalkSummary& summary = job.walk.summary;
        if (summary.not_converged) {
          output.complain(name + ": " + std::to_string(summary.not_converged) + " of " +
                          std::to_string(summary.refits) +
                          " refits did not converge, the first at t = " +
                          std::to_string(summary.first_not_converged_t) + ": " +
                          summary.first_not_converged_message);
          all_walked = false;
        }
        job.walk = {};
      });
  const bool written = output.close();
  return written && all_walked ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // Past a file-size limit a write then fails with EFBIG, reported, instead
  // of the signal ending the process silently.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  std::string error;
  const std::optional<RollToolOptions> options = parse_roll_command_line(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(roll_tool_usage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  try {
    return run(*options);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "garch-roll: out of memory\n");
    return 1;
  }
}
