// likelihood-ratios [ROUNDS [VARIANCE_WEIGHT]]: times both floors,
// likelihood() and the plain loop on the shipped data.dat, interleaved round
// after round (default 200 rounds of 20 evaluations each), and prints each
// one's best time per step, the ratios of likelihood() to each of the others,
// the share of steps whose log came from the C library and the speculative
// chunks checked and recomputed.  VARIANCE_WEIGHT replaces the program's
// 0.01 (and the shock weight becomes the smaller of 0.85 and 0.995 less it),
// to see the kernel where the recursion contracts more slowly.  Run it where
// data.dat is.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "fast_kernel_internals.h"
#include "shipped_series.h"

using namespace driver;

int main(int argc, char** argv) {
  const int rounds = argc >= 2 ? std::atoi(argv[1]) : 200;
  const double vw = argc >= 3 ? std::atof(argv[2]) : variance_weight;
  const double sw = argc >= 3 ? std::min(shock_weight, 0.995 - vw) : shock_weight;
  const Series& s = shipped_series();
  const auto evaluate_with = [&](Kernel kernel) {
    return kernel(constant_term, sw, vw, s.start_variance, s.squared.data(), observation_count);
  };
  constexpr int evaluations_per_timing = 20;
  constexpr std::size_t kernels = std::size(timed_kernels);
  constexpr std::size_t likelihood_index = 2;
  double best[kernels];
  std::fill(std::begin(best), std::end(best), 1e30);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < kernels; ++k) {
      double sink = 0.0;
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < evaluations_per_timing; ++i) sink += evaluate_with(timed_kernels[k].kernel);
      const auto t1 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(sink);
      const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() /
                        (evaluations_per_timing * (observation_count - 1.0));
      best[k] = std::min(best[k], ns);
    }
  }
  const LikelihoodRun run = likelihood_run(constant_term, sw, vw, s.start_variance,
                                           s.squared.data(), observation_count);
  for (std::size_t k = 0; k < kernels; ++k)
    std::printf("%-11s %7.3f ns/step\n", timed_kernels[k].name, best[k]);
  for (std::size_t k = 0; k < kernels; ++k)
    if (k != likelihood_index)
      std::printf("likelihood/%s %.3f\n", timed_kernels[k].name, best[likelihood_index] / best[k]);
  std::printf("fallback steps %llu of %d (%.2f %%), %s\n",
              static_cast<unsigned long long>(run.fallbacks), observation_count - 1,
              100.0 * static_cast<double>(run.fallbacks) / (observation_count - 1),
              run.vector_path ? "vector kernel" : "plain loop");
  std::printf("speculative chunks checked %llu, recomputed %llu\n",
              static_cast<unsigned long long>(run.chunks_checked),
              static_cast<unsigned long long>(run.chunks_recomputed));
  return 0;
}
