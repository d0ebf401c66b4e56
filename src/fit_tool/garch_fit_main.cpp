// garch-fit: fits GARCH(1,1) to each series given (a file, or each column of
// a panel) with fit_garch11, on as many threads as asked, and writes the
// results in input order; see fit_tool_usage.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fit/garch_fit.h"
#include "fit_tool/command_line.h"
#include "fit_tool/fit_report.h"
#include "fit_tool/in_order_pool.h"
#include "fit_tool/panel_reader.h"
#include "series_reader.h"

namespace {

// A fit takes at most this many values (its count is 32-bit).
constexpr std::size_t max_values = std::numeric_limits<std::int32_t>::max();

// One series to fit, or the line that says why it cannot be.  Its numbers
// are read on the thread that fits it: a series file's from `path`, a
// panel column's converted from the panel's text; standard input's and
// errors in a panel's shape are read before.
struct Job {
  SeriesLabel label;
  std::vector<double> series;
  std::string error;
  std::string path;                   // a series file not yet read
  std::shared_ptr<PanelText> panel;   // a panel whose column `column` is not yet converted
  std::size_t column = 0;
  FitResult fit;
  double seconds = 0.0;
};

// The stream of `path` (standard input for "-"), or null with the line that
// says why in `error`.
std::FILE* open_input(const std::string& path, const std::string& name, std::string& error) {
  if (path == "-") return stdin;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) error = name + ": cannot open: " + std::strerror(errno);
  return file;
}

void close_input(std::FILE* file) {
  if (file != stdin) std::fclose(file);
}

// Every number of the series file `path` into the job, or why not.
void read_series_input(const std::string& path, const std::string& name, Job& job) {
  std::FILE* file = open_input(path, name, job.error);
  if (!file) return;
  const SeriesRead read = read_all_series(file, job.series, max_values);
  if (read.status != SeriesRead::Status::complete)
    job.error = describe_all_failure(read, name.c_str(), max_values);
  close_input(file);
}

// The jobs of one file: one series, or a panel's columns.
void add_jobs(const std::string& path, bool columns, std::vector<Job>& jobs) {
  const bool standard_input = path == "-";
  const std::string name = standard_input ? "standard input" : path;
  if (!columns) {
    Job job{{name}};
    if (standard_input)
      read_series_input(path, name, job);  // here, once
    else
      job.path = path;
    jobs.push_back(std::move(job));
    return;
  }
  std::string error;
  std::FILE* file = open_input(path, name, error);
  if (!file) {
    jobs.push_back({{name}, {}, error});
    return;
  }
  PanelTextRead read = read_panel_text(file, name, max_values);
  close_input(file);
  if (!read.error.empty()) {
    jobs.push_back({{name}, {}, read.error});
    return;
  }
  const auto panel = std::make_shared<PanelText>(std::move(read.panel));
  for (std::size_t column = panel->first_series_column(); column < panel->columns.size();
       ++column) {
    const bool named = column < panel->names.size();
    Job job{{name, column + 1, named, named ? panel->names[column] : ""}};
    job.panel = panel;
    job.column = column;
    jobs.push_back(std::move(job));
  }
}

// Reads the job's numbers where they are not yet read.  Each job converts
// only its own column, and then drops its text.
void read_numbers(Job& job) {
  if (!job.path.empty()) {
    read_series_input(job.path, job.path, job);
  } else if (job.panel) {
    ColumnRead read = convert_column(*job.panel, job.column);
    job.panel->columns[job.column] = {};
    job.panel.reset();
    job.series = std::move(read.numbers);
    job.error = std::move(read.error);
  }
}

void fit(Job& job) {
  read_numbers(job);
  if (!job.error.empty()) return;
  const auto start = std::chrono::steady_clock::now();
  job.fit = fit_garch11(job.series.data(), static_cast<std::int32_t>(job.series.size()));
  job.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class Output {
 public:
  void write(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) == EOF) failed(errno);
  }
  // Standard output first, so that on a terminal each complaint shows
  // where it falls in the input's order.
  void complain(const std::string& line) {
    if (std::fflush(stdout) != 0) failed(errno);
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  // True if everything written reached standard output; otherwise says so.
  bool close() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) failed(errno);
    if (error_number_)
      complain(std::string("standard output: cannot write: ") + std::strerror(error_number_));
    return error_number_ == 0;
  }

 private:
  void failed(int error_number) {
    if (!error_number_) error_number_ = error_number ? error_number : EIO;
  }
  int error_number_ = 0;
};

int run(const FitToolOptions& options) {
  std::vector<Job> jobs;
  for (const std::string& path : options.files) add_jobs(path, options.columns, jobs);

  Output output;
  bool all_fitted = true;
  const unsigned threads = options.threads ? options.threads : usable_cores();
  run_in_order(
      jobs.size(), threads, [&](std::size_t i) { fit(jobs[i]); },
      [&](std::size_t i) {
        Job& job = jobs[i];
        if (!job.error.empty()) {
          output.complain(job.error);
          all_fitted = false;
          return;
        }
        const auto n = static_cast<std::int32_t>(job.series.size());
        job.series = {};
        const SeriesOutput series = series_output(job.label, n, job.fit, options.json, job.seconds);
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
