// likelihood-ratios [ROUNDS [VARIANCE_WEIGHT]] [--json FILE]: times both
// floors, likelihood(), the plain loop and the grid sum alone on the shipped
// data.dat, interleaved round after round (default 200 rounds of 20
// evaluations each), and prints the processor and the kernel's lanes, each
// kernel's best time per step, the ratios of likelihood() to each of the
// others and of the grid sum to the sum floor, the share of steps the grid
// sum adds on the grid, the share of steps whose log came from the C library
// and the speculative chunks checked and recomputed; --json also writes them
// to FILE.  VARIANCE_WEIGHT (0 to 0.995) replaces the program's 0.01, and the
// shock weight becomes the smaller of 0.85 and 0.995 less it, to see the
// kernel where the recursion contracts more slowly.  Run it where data.dat
// is.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

#include "fast_kernel_internals.h"
#include "grid_sum_alone.h"
#include "processor.h"
#include "shipped_series.h"

using namespace driver;

namespace {

// Each timing's sum of results goes here, so that no evaluation can be left
// out as unused.
volatile double kept_sum;

struct Options {
  int rounds = 200;
  double variance_weight = driver::variance_weight;
  double shock_weight = driver::shock_weight;
  const char* json_file = nullptr;
};

// The whole of `text` as a number, or nothing.
std::optional<double> number(const char* text) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(value)) return {};
  return value;
}

constexpr char usage[] =
    "usage: likelihood-ratios [ROUNDS [VARIANCE_WEIGHT]] [--json FILE] | --help\n"
    "  ROUNDS: a whole number from 1 to 1000000 (default 200)\n"
    "  VARIANCE_WEIGHT: a number from 0 to 0.995 (default 0.01; the shock weight\n"
    "    is then the smaller of 0.85 and 0.995 less it)\n"
    "  --json FILE: also write the figures to FILE as JSON\n";

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--json" && i + 1 < argc) {
      options.json_file = argv[++i];
      continue;
    }
    const std::optional<double> value = number(argv[i]);
    if (!value) return {};
    if (positional == 0) {
      if (*value < 1 || *value > 1e6 || *value != std::floor(*value)) return {};
      options.rounds = static_cast<int>(*value);
    } else if (positional == 1) {
      if (*value < 0.0 || *value > 0.995) return {};
      options.variance_weight = *value;
      options.shock_weight = std::min(driver::shock_weight, 0.995 - *value);
    } else {
      return {};
    }
    ++positional;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(usage, stdout);
    return 0;
  }
  const std::optional<Options> parsed = parse(argc, argv);
  if (!parsed) {
    std::string given;
    for (int i = 1; i < argc; ++i) given += std::string(i > 1 ? " " : "") + argv[i];
    std::fprintf(stderr, "likelihood-ratios: bad arguments '%s' (see --help)\n", given.c_str());
    return 2;
  }
  const Options& o = *parsed;
  const Series& s = shipped_series();
  const auto evaluate_with = [&](Kernel kernel) {
    return kernel(constant_term, o.shock_weight, o.variance_weight, s.start_variance,
                  s.squared.data(), observation_count);
  };
  constexpr int evaluations_per_timing = 20;
  constexpr std::size_t kernels = std::size(timed_kernels);
  constexpr std::size_t sum_floor_index = 1;
  constexpr std::size_t likelihood_index = 2;
  constexpr std::size_t grid_sum_index = 4;
  double best[kernels];
  std::fill(std::begin(best), std::end(best), 1e30);
  for (int round = 0; round < o.rounds; ++round) {
    for (std::size_t k = 0; k < kernels; ++k) {
      double sink = 0.0;
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < evaluations_per_timing; ++i) sink += evaluate_with(timed_kernels[k].kernel);
      const auto t1 = std::chrono::steady_clock::now();
      kept_sum = sink;
      const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() /
                        (evaluations_per_timing * (observation_count - 1.0));
      best[k] = std::min(best[k], ns);
    }
  }
  const LikelihoodRun run = likelihood_run(constant_term, o.shock_weight, o.variance_weight,
                                           s.start_variance, s.squared.data(), observation_count);
  const grid_sum::Sum grid = grid_sum_of_terms(constant_term, o.shock_weight, o.variance_weight,
                                               s.start_variance, s.squared.data(),
                                               observation_count);
  const double grid_share = static_cast<double>(grid.grid_steps) / (observation_count - 1);
  const Processor processor = this_processor();
  const char* const lanes = run.vector_path ? likelihood_lane_type() : "plain loop";

  std::printf("processor %s (cpu family %s, model %s); lanes: %s\n", processor.model_name.c_str(),
              processor.family.c_str(), processor.model.c_str(), lanes);
  std::printf("variance weight %g, shock weight %g, best of %d rounds\n", o.variance_weight,
              o.shock_weight, o.rounds);
  for (std::size_t k = 0; k < kernels; ++k)
    std::printf("%-11s %7.3f ns/step\n", timed_kernels[k].name, best[k]);
  for (std::size_t k = 0; k < kernels; ++k)
    if (k != likelihood_index)
      std::printf("likelihood/%s %.3f\n", timed_kernels[k].name, best[likelihood_index] / best[k]);
  std::printf("grid sum/sum floor %.3f\n", best[grid_sum_index] / best[sum_floor_index]);
  std::printf("grid steps %lld of %d (%.2f %%)\n", static_cast<long long>(grid.grid_steps),
              observation_count - 1, 100.0 * grid_share);
  std::printf("fallback steps %llu of %d (%.2f %%)\n",
              static_cast<unsigned long long>(run.fallbacks), observation_count - 1,
              100.0 * static_cast<double>(run.fallbacks) / (observation_count - 1));
  std::printf("speculative chunks checked %llu, recomputed %llu\n",
              static_cast<unsigned long long>(run.chunks_checked),
              static_cast<unsigned long long>(run.chunks_recomputed));

  if (o.json_file) {
    std::FILE* json = std::fopen(o.json_file, "w");
    if (!json) {
      std::perror(o.json_file);
      return 1;
    }
    // Text from /proc/cpuinfo as a JSON string's contents: quotes and
    // backslashes escaped, control bytes dropped.
    const auto escaped = [](const std::string& text) {
      std::string out;
      for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) continue;
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      return out;
    };
    std::fprintf(json,
                 "{\n  \"processor\": {\"model_name\": \"%s\", \"family\": \"%s\", \"model\": "
                 "\"%s\"},\n  \"lanes\": \"%s\",\n  \"variance_weight\": %.17g,\n"
                 "  \"shock_weight\": %.17g,\n  \"rounds\": %d,\n  \"ns_per_step\": {",
                 escaped(processor.model_name).c_str(), escaped(processor.family).c_str(),
                 escaped(processor.model).c_str(), lanes,
                 o.variance_weight, o.shock_weight, o.rounds);
    for (std::size_t k = 0; k < kernels; ++k)
      std::fprintf(json, "%s\"%s\": %.4f", k ? ", " : "", timed_kernels[k].name, best[k]);
    std::fprintf(json,
                 "},\n  \"grid_steps\": %lld,\n  \"fallback_steps\": %llu,\n  \"steps\": %d,\n"
                 "  \"chunks_checked\": %llu,\n  \"chunks_recomputed\": %llu\n}\n",
                 static_cast<long long>(grid.grid_steps),
                 static_cast<unsigned long long>(run.fallbacks), observation_count - 1,
                 static_cast<unsigned long long>(run.chunks_checked),
                 static_cast<unsigned long long>(run.chunks_recomputed));
    if (std::fclose(json) != 0) {
      std::perror(o.json_file);
      return 1;
    }
  }
  return 0;
}
