// Google Benchmark entries for the two floors (the variance chain alone, the
// in-order sum alone), likelihood(), the plain loop and the grid sum alone on
// the shipped data.dat, each with its time per step.  Run it where data.dat is.
//
// Each kernel runs alone for a stretch of time, five times over, and the
// figures are the mean, median and spread of those five; likelihood-ratios
// instead interleaves the kernels round after round and keeps each one's
// best round, which a busy neighbour disturbs less.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench_arguments.h"
#include "shipped_series.h"

using namespace driver;

namespace {

void run_kernel(benchmark::State& state, Kernel kernel) {
  for (auto _ : state) benchmark::DoNotOptimize(evaluate(kernel));
  state.counters["per_step"] = benchmark::Counter(
      observation_count - 1.0,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void timed(benchmark::internal::Benchmark* b) {
  b->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.2);
}

BENCHMARK_CAPTURE(run_kernel, chain_floor, timed_kernels[0].kernel)->Apply(timed);
BENCHMARK_CAPTURE(run_kernel, sum_floor, timed_kernels[1].kernel)->Apply(timed);
BENCHMARK_CAPTURE(run_kernel, likelihood, timed_kernels[2].kernel)->Apply(timed);
BENCHMARK_CAPTURE(run_kernel, plain, timed_kernels[3].kernel)->Apply(timed);
BENCHMARK_CAPTURE(run_kernel, grid_sum, timed_kernels[4].kernel)->Apply(timed);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    // Google Benchmark's own options follow, from the library.
    std::fputs("usage: likelihood-bench [--benchmark_OPTION=VALUE...] | --help\n"
               "Times each kernel alone under Google Benchmark; status 2: bad arguments.\n"
               "Google Benchmark's options:\n", stdout);
    std::fflush(stdout);
  }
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
