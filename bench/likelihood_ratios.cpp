// likelihood-ratios [ROUNDS [VARIANCE_WEIGHT]] [--json FILE]: times both
// floors, likelihood(), the plain loop and the grid sum alone on the shipped
// data.dat, interleaved round after round (default 200 rounds of 20
// evaluations each), and prints the processor, the build's target, the
// kernel's lanes and the commit the sources were at, each kernel's best and
// median time per step (the median shows how noisy the run was), the ratios of likelihood() to each of the
// others and of the grid sum to the sum floor, the share of steps the grid
// sum adds on the grid, the share of steps whose log came from the C
// library, the speculative chunks checked and recomputed and the exact
// stretches; --json also writes them to FILE.  VARIANCE_WEIGHT (0 to 0.995)
// replaces the program's 0.01, and the shock weight becomes the smaller of
// 0.85 and 0.995 less it, to see the kernel where the recursion contracts
// more slowly.  Run it where data.dat is.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench_arguments.h"
#include "fast_kernel_internals.h"
#include "fit_tool/tool_output.h"
#include "grid_sum_alone.h"
#include "output_file.h"
#include "processor.h"
#include "shipped_series.h"
#include "source_commit.h"

using namespace driver;

namespace {

constexpr int max_rounds = 10000;  // about 15 s on Zen 5

// What the program was built for: the figures of one processor differ by
// target (32-bit x86 has eight vector registers and the x87 log) and by the
// instructions the compiler was told it may use (GARCH_BUILD_ARCH, -march on
// x86; "native" the building machine's own, left unsaid).
#if defined(_WIN32)
#define GARCH_BUILD_SYSTEM "32-bit x86 Windows"
#elif defined(__i386__)
#define GARCH_BUILD_SYSTEM "32-bit x86 Linux"
#elif defined(__x86_64__)
#define GARCH_BUILD_SYSTEM "x86-64 Linux"
#elif defined(__aarch64__)
#define GARCH_BUILD_SYSTEM "ARM64 Linux"
#else
#define GARCH_BUILD_SYSTEM "other"
#endif
#if defined(GARCH_BUILD_ARCH)
const std::string build_target =
    std::string(GARCH_BUILD_ARCH) == "native"
        ? GARCH_BUILD_SYSTEM
        : GARCH_BUILD_SYSTEM " -march=" + std::string(GARCH_BUILD_ARCH);
#else
const std::string build_target = GARCH_BUILD_SYSTEM;
#endif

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
    "  ROUNDS: a whole number from 1 to 10000 (default 200); each round times\n"
    "    every kernel once, 20 evaluations each, one after the other\n"
    "  VARIANCE_WEIGHT: a number from 0 to 0.995 (default 0.01; the shock weight\n"
    "    is then the smaller of 0.85 and 0.995 less it)\n"
    "  --json FILE: also write the figures to FILE as JSON (FILE is opened first)\n"
    "Prints each kernel's best time per step over the rounds and its median; a\n"
    "median well above the best, or floors above their usual values, mean the\n"
    "core was shared.  Status 2: bad arguments; 1: data.dat or FILE unusable.\n";

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--json") {
      if (i + 1 == argc || options.json_file) return {};
      options.json_file = argv[++i];
      continue;
    }
    if (positional == 0) {
      const std::optional<int> count = whole_number(argv[i], max_rounds);
      if (!count) return {};
      options.rounds = *count;
    } else if (positional == 1) {
      const std::optional<double> value = number(argv[i]);
      if (!value || *value < 0.0 || *value > 0.995) return {};
      options.variance_weight = *value;
      options.shock_weight = std::min(driver::shock_weight, 0.995 - *value);
    } else {
      return {};
    }
    ++positional;
  }
  return options;
}

int run_bench(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(usage, stdout);
    return 0;
  }
  const std::optional<Options> parsed = parse(argc, argv);
  if (!parsed) return refuse_arguments("likelihood-ratios", argc, argv);
  const Options& o = *parsed;
  const auto cannot_write = [&](const OutputFile& file) {
    std::fprintf(stderr, "likelihood-ratios: cannot write %s: %s\n", o.json_file,
                 file.error().c_str());
    return 1;
  };
  // The file is opened before anything is measured, so that a path that
  // cannot be written fails at once rather than after the whole run.
  std::optional<OutputFile> json_output;
  if (o.json_file) {
    json_output.emplace(o.json_file);
    if (!json_output->stream()) return cannot_write(*json_output);
  }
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
  std::vector<double> per_round[kernels];
  for (int round = 0; round < o.rounds; ++round) {
    for (std::size_t k = 0; k < kernels; ++k) {
      double sink = 0.0;
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < evaluations_per_timing; ++i) sink += evaluate_with(timed_kernels[k].kernel);
      const auto t1 = std::chrono::steady_clock::now();
      kept_sum = sink;
      per_round[k].push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() /
                             (evaluations_per_timing * (observation_count - 1.0)));
    }
  }
  double best[kernels];
  double median[kernels];
  for (std::size_t k = 0; k < kernels; ++k) {
    std::vector<double>& times = per_round[k];
    std::sort(times.begin(), times.end());
    best[k] = times.front();
    median[k] = times[times.size() / 2];
  }
  const LikelihoodRun run = likelihood_run(constant_term, o.shock_weight, o.variance_weight,
                                           s.start_variance, s.squared.data(), observation_count);
  const grid_sum::Sum grid = grid_sum_of_terms(constant_term, o.shock_weight, o.variance_weight,
                                               s.start_variance, s.squared.data(),
                                               observation_count);
  const double grid_share = static_cast<double>(grid.grid_steps) / (observation_count - 1);
  const Processor processor = this_processor();
  const char* const lanes = run.vector_path ? likelihood_lane_type() : "plain loop";

  std::printf("processor %s (cpu family %s, model %s); build: %s; lanes: %s; commit %s\n",
              processor.model_name.c_str(), processor.family.c_str(), processor.model.c_str(),
              build_target.c_str(), lanes, GARCH_SOURCE_COMMIT);
  std::printf("variance weight %g, shock weight %g; %d rounds, each timing every kernel once in "
              "turn (interleaved)\n",
              o.variance_weight, o.shock_weight, o.rounds);
  std::printf("ns per step, best round and median round (a median well above the best, or "
              "floors above their quiet values, mean a shared core):\n");
  for (std::size_t k = 0; k < kernels; ++k)
    std::printf("%-11s %7.3f ns/step  median %7.3f\n", timed_kernels[k].name, best[k],
                median[k]);
  for (std::size_t k = 0; k < kernels; ++k)
    if (k != likelihood_index)
      std::printf("likelihood/%s %.3f\n", timed_kernels[k].name, best[likelihood_index] / best[k]);
  std::printf("grid sum/sum floor %.3f\n", best[grid_sum_index] / best[sum_floor_index]);
  std::printf("grid steps %lld of %d (%.2f %%)\n", static_cast<long long>(grid.grid_steps),
              observation_count - 1, 100.0 * grid_share);
  std::printf("fallback steps %llu of %d (%.2f %%)\n",
              static_cast<unsigned long long>(run.fallbacks), observation_count - 1,
              100.0 * static_cast<double>(run.fallbacks) / (observation_count - 1));
  std::printf("speculative chunks checked %llu, recomputed %llu; exact stretches %llu\n",
              static_cast<unsigned long long>(run.chunks_checked),
              static_cast<unsigned long long>(run.chunks_recomputed),
              static_cast<unsigned long long>(run.exact_stretches));

  if (json_output) {
    std::FILE* const json = json_output->stream();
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
    const auto write_times = [&](const char* key, const double* times) {
      std::fprintf(json, ",\n  \"%s\": {", key);
      for (std::size_t k = 0; k < kernels; ++k)
        std::fprintf(json, "%s\"%s\": %.4f", k ? ", " : "", timed_kernels[k].name, times[k]);
      std::fputs("}", json);
    };
    std::fprintf(json,
                 "{\n  \"processor\": {\"model_name\": \"%s\", \"family\": \"%s\", \"model\": "
                 "\"%s\"},\n  \"build\": \"%s\",\n  \"lanes\": \"%s\",\n  \"commit\": \"%s\",\n"
                 "  \"variance_weight\": %.17g,\n"
                 "  \"shock_weight\": %.17g,\n  \"rounds\": %d",
                 escaped(processor.model_name).c_str(), escaped(processor.family).c_str(),
                 escaped(processor.model).c_str(), build_target.c_str(), lanes,
                 escaped(GARCH_SOURCE_COMMIT).c_str(), o.variance_weight, o.shock_weight, o.rounds);
    write_times("ns_per_step", best);
    write_times("median_ns_per_step", median);
    std::fprintf(json,
                 ",\n  \"grid_steps\": %lld,\n  \"fallback_steps\": %llu,\n  \"steps\": %d,\n"
                 "  \"chunks_checked\": %llu,\n  \"chunks_recomputed\": %llu,\n"
                 "  \"exact_stretches\": %llu\n}\n",
                 static_cast<long long>(grid.grid_steps),
                 static_cast<unsigned long long>(run.fallbacks), observation_count - 1,
                 static_cast<unsigned long long>(run.chunks_checked),
                 static_cast<unsigned long long>(run.chunks_recomputed),
                 static_cast<unsigned long long>(run.exact_stretches));
    if (!json_output->commit()) return cannot_write(*json_output);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Output().exit_status(run_bench(argc, argv)); }
