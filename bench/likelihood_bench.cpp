// Google Benchmark entries for the two floors (the variance chain alone, the
// in-order sum alone), likelihood(), the plain loop and the grid sum alone on
// the shipped data.dat, each with its time per step.  Run it where data.dat is.
//
// Each kernel runs alone for a stretch of time, five times over, and the
// figures are the mean, median and spread of those five; likelihood-ratios
// instead interleaves the kernels round after round and keeps each one's
// best round, which a busy neighbour disturbs less.

#include <benchmark/benchmark.h>

#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "bench_arguments.h"
#include "fit_tool/tool_output.h"
#include "shipped_series.h"

using namespace driver;

namespace {

void run_kernel(benchmark::State& state, Kernel kernel) {
  for (auto _ : state) benchmark::DoNotOptimize(evaluate(kernel));
  state.counters["per_step"] = benchmark::Counter(
      observation_count - 1.0,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Set for each entry, so that Google Benchmark's options for them
// (--benchmark_repetitions, --benchmark_min_time and
// --benchmark_{report,display}_aggregates_only) would change nothing: the
// program refuses them, and its usage lists only the options it reads.
void timed(benchmark::internal::Benchmark* b) {
  b->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.2);
}
constexpr std::string_view fixed_options[] = {
    "--benchmark_repetitions", "--benchmark_min_time", "--benchmark_report_aggregates_only",
    "--benchmark_display_aggregates_only"};

// The options whose value is one of a few words: Google Benchmark answers
// any other with its own usage (listing the fixed options too) and status 0.
struct Choice {
  std::string_view option;
  std::string_view values[4];
};
constexpr Choice choices[] = {
    {"--benchmark_format", {"console", "json", "csv"}},
    {"--benchmark_out_format", {"console", "json", "csv"}},
    {"--benchmark_time_unit", {"ns", "us", "ms", "s"}},
};

// Whether the argument may go on to Google Benchmark: not --help (which it
// answers with its usage), not a fixed option, not a choice's other word.
bool passes_on(std::string_view argument) {
  const std::size_t equals = argument.find('=');
  const std::string_view option = argument.substr(0, equals);
  if (option == "--help") return false;
  for (const std::string_view fixed : fixed_options)
    if (option == fixed) return false;
  for (const Choice& choice : choices)
    if (option == choice.option) {
      const std::string_view value =
          equals == std::string_view::npos ? "" : argument.substr(equals + 1);
      for (const std::string_view allowed : choice.values)
        if (!allowed.empty() && value == allowed) return true;
      return false;
    }
  return true;
}

constexpr char usage[] =
    "usage: likelihood-bench [OPTION=VALUE...] | --help\n"
    "Times each kernel alone under Google Benchmark, 5 runs of at least 0.2 s\n"
    "each, and prints their mean, median, standard deviation and cv (spread);\n"
    "per_step is the time a step.  Run it where data.dat is.  Its options,\n"
    "Google Benchmark's:\n"
    "  --benchmark_list_tests={true|false}   list the kernels' entries and stop\n"
    "  --benchmark_filter=REGEX              time only the entries REGEX matches\n"
    "  --benchmark_min_warmup_time=SECONDS   run each entry so long untimed first\n"
    "  --benchmark_enable_random_interleaving={true|false}\n"
    "                                        the runs of all entries in random order\n"
    "  --benchmark_format={console|json|csv} standard output's format\n"
    "  --benchmark_out=FILE                  the figures to FILE too (a failed\n"
    "                                        write to FILE goes unreported)\n"
    "  --benchmark_out_format={json|console|csv}\n"
    "  --benchmark_color={auto|true|false}\n"
    "  --benchmark_counters_tabular={true|false}\n"
    "  --benchmark_context=KEY=VALUE,...     more lines in the context printed first\n"
    "  --benchmark_time_unit={ns|us|ms|s}\n"
    "  --v=LEVEL                             Google Benchmark's log verbosity\n"
    "Status 2: bad arguments; 1: standard output cannot be written.\n";

BENCHMARK_CAPTURE(run_kernel, chain_floor, timed_kernels[0].kernel)->Apply(timed);
BENCHMARK_CAPTURE(run_kernel, sum_floor, timed_kernels[1].kernel)->Apply(timed);
BENCHMARK_CAPTURE(run_kernel, likelihood, timed_kernels[2].kernel)->Apply(timed);
BENCHMARK_CAPTURE(run_kernel, plain, timed_kernels[3].kernel)->Apply(timed);
BENCHMARK_CAPTURE(run_kernel, grid_sum, timed_kernels[4].kernel)->Apply(timed);

// std::cout into `output`, for Google Benchmark's report: a failed write
// then is the tool's own, remembered with its reason, which the library's
// flush of std::cout would leave behind (only stdout's error indicator
// would tell of it).
class OutputBuffer : public std::streambuf {
 public:
  explicit OutputBuffer(Output& output) : output_(output) {}

 private:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof()))
      output_.write(std::string(1, traits_type::to_char_type(c)));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    output_.write(std::string(text, static_cast<std::size_t>(count)));
    return count;
  }
  int sync() override {
    output_.flush();
    return 0;
  }

  Output& output_;
};

int run_bench(int argc, char** argv) {
  if (asked_for_usage(argc, argv, usage)) return 0;
  for (int i = 1; i < argc; ++i)
    if (!passes_on(argv[i])) return refuse_arguments("likelihood-bench", argc, argv);
  benchmark::AddCustomContext(
      "measures", "each kernel alone for a stretch, 5 times; per_step is ns a step; a large "
                  "_cv (spread) or floors above their quiet values mean a shared core");
  benchmark::AddCustomContext(
      "note", "a DEBUG warning below is about the installed library's own build (Debian's is "
              "built without NDEBUG), not about the kernels it times, built here");
  benchmark::Initialize(&argc, argv);
  // What the library did not take is not an option of this program either.
  if (argc > 1) return refuse_arguments("likelihood-bench", argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Output output;
  OutputBuffer buffer(output);
  std::streambuf* const standard_buffer = std::cout.rdbuf(&buffer);
  const int status = run_bench(argc, argv);
  std::cout.rdbuf(standard_buffer);
  return output.exit_status(status);
}
