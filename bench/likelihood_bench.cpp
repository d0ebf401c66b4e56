// Google Benchmark entries for the two floors (the variance chain alone, the
// in-order sum alone), likelihood(), the plain loop and the grid sum alone on
// the shipped data.dat, each with its time per step.  Run it where data.dat is.

#include <benchmark/benchmark.h>

#include "shipped_series.h"

using namespace driver;

namespace {

void run_kernel(benchmark::State& state, Kernel kernel) {
  for (auto _ : state) benchmark::DoNotOptimize(evaluate(kernel));
  state.counters["per_step"] = benchmark::Counter(
      observation_count - 1.0,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(run_kernel, chain_floor, timed_kernels[0].kernel);
BENCHMARK_CAPTURE(run_kernel, sum_floor, timed_kernels[1].kernel);
BENCHMARK_CAPTURE(run_kernel, likelihood, timed_kernels[2].kernel);
BENCHMARK_CAPTURE(run_kernel, plain, timed_kernels[3].kernel);
BENCHMARK_CAPTURE(run_kernel, grid_sum, timed_kernels[4].kernel);

}  // namespace

BENCHMARK_MAIN();
