#pragma once
// The tools' work on many series: one job a series, each worked on by the
// pool and reported in input order.  A Job is any type with a SeriesSource
// `source`.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "fit_tool/in_order_pool.h"
#include "fit_tool/series_input.h"
#include "fit_tool/tool_output.h"

// A job for each series of `files` (each a panel with `columns`), in order.
template <class Job>
std::vector<Job> series_jobs(const std::vector<std::string>& files, bool columns) {
  std::vector<SeriesSource> sources;
  for (const std::string& path : files) add_series_sources(path, columns, sources);
  std::vector<Job> jobs(sources.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i].source = std::move(sources[i]);
  return jobs;
}

// Calls work(job) on `threads` threads (0: every usable core) and
// report(job), which says whether the job succeeded, in input order; then
// closes `output`.  The tool's status: 0 if every job succeeded and
// everything reached standard output, else 1.
template <class Job, class Work, class Report>
int run_series_jobs(std::vector<Job>& jobs, unsigned threads, Output& output, Work work,
                    Report report) {
  bool all_succeeded = true;
  run_in_order(
      jobs.size(), threads ? threads : usable_cores(), [&](std::size_t i) { work(jobs[i]); },
      [&](std::size_t i) {
        if (!report(jobs[i])) all_succeeded = false;
      });
  const bool written = output.close();
  return written && all_succeeded ? 0 : 1;
}
