// Times likelihood(), the plain loop and the floor (the variance chain alone)
// on the shipped data.dat, in ns per step.
//
//   likelihood-bench [benchmark flags]   Google Benchmark, one entry a kernel
//   likelihood-bench --ratios [ROUNDS]   the three kernels interleaved, round
//                                        after round; prints each one's best
//                                        time and likelihood/floor,
//                                        likelihood/plain, and the share of
//                                        steps whose log came from the C library
//
// Run it where data.dat is (the build's likelihood-ratios target does).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fast_kernel_internals.h"
#include "likelihood.h"
#include "likelihood_plain.h"
#include "series_reader.h"
#include "variance_chain.h"
#include "vvar.h"

namespace {

constexpr std::int32_t observation_count = 10000;
constexpr double constant_term = 0.001;
constexpr double shock_weight = 0.85;
constexpr double variance_weight = 0.01;

struct Series {
  std::vector<double> squared;
  double start_variance = 0.0;
};

const Series& shipped_series() {
  static const Series series = [] {
    std::vector<double> values(observation_count);
    std::FILE* file = std::fopen("data.dat", "r");
    if (!file) {
      std::fprintf(stderr, "data.dat: cannot open (run where data.dat is)\n");
      std::exit(1);
    }
    const SeriesRead read = read_series(file, values.data(), values.size());
    std::fclose(file);
    if (read.status != SeriesRead::Status::complete) {
      std::fprintf(stderr, "%s\n",
                   describe_failure(read, "data.dat", values.size()).c_str());
      std::exit(1);
    }
    Series s;
    s.start_variance = vvar(values.data(), observation_count);
    for (double v : values) s.squared.push_back(v * v);
    return s;
  }();
  return series;
}

using Kernel = double (*)(double, double, double, double, const double*, std::int32_t);

struct Entry {
  const char* name;
  Kernel kernel;
};
constexpr Entry entries[] = {
    {"floor", variance_chain},
    {"likelihood", likelihood},
    {"plain", likelihood_plain},
};

double evaluate(Kernel kernel) {
  const Series& s = shipped_series();
  return kernel(constant_term, shock_weight, variance_weight, s.start_variance,
                s.squared.data(), observation_count);
}

void run_entry(benchmark::State& state, Kernel kernel) {
  for (auto _ : state) benchmark::DoNotOptimize(evaluate(kernel));
  state.counters["ns_per_step"] = benchmark::Counter(
      static_cast<double>(observation_count - 1),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

int print_ratios(int rounds) {
  constexpr int evaluations_per_timing = 20;
  double best[std::size(entries)];
  std::fill(std::begin(best), std::end(best), 1e30);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t e = 0; e < std::size(entries); ++e) {
      double sink = 0.0;
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < evaluations_per_timing; ++i) sink += evaluate(entries[e].kernel);
      const auto t1 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(sink);
      const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() /
                        (evaluations_per_timing * (observation_count - 1.0));
      best[e] = std::min(best[e], ns);
    }
  }
  const Series& s = shipped_series();
  const LikelihoodRun run = likelihood_run(constant_term, shock_weight, variance_weight,
                                           s.start_variance, s.squared.data(),
                                           observation_count);
  for (std::size_t e = 0; e < std::size(entries); ++e)
    std::printf("%-11s %7.3f ns/step\n", entries[e].name, best[e]);
  std::printf("likelihood/floor %.3f\nlikelihood/plain %.3f\n", best[1] / best[0],
              best[1] / best[2]);
  std::printf("fallback steps %llu of %d (%.2f %%), %s\n",
              static_cast<unsigned long long>(run.fallbacks), observation_count - 1,
              100.0 * static_cast<double>(run.fallbacks) / (observation_count - 1),
              run.vector_path ? "vector kernel" : "plain loop");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--ratios") == 0)
    return print_ratios(argc >= 3 ? std::atoi(argv[2]) : 200);
  for (const Entry& e : entries)
    benchmark::RegisterBenchmark(e.name, run_entry, e.kernel);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
