// warm-refits [--days DAYS] [--window VALUES] [--walks KINDS] [--seed N]: a series
// walked forward, its window of the last VALUES days refitted every day,
// each refit both cold (fit_garch11 from the start grid) and warm (from the
// previous warm refit's optima and check), all cold refits of a walk timed
// together and then all warm ones; prints, for each kind of walk, both
// times, their ratio, the evaluations, how many warm refits made the full
// check, and how many ended worse (s above the cold fit's by more than 1e-7
// relative) or better than the cold fit of their window.
// Walks: tests/simulated_walks.h's (steady, changing half-way,
// near-integrated, white noise, fat-tailed), from the seed --seed gives.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bench_arguments.h"
#include "fit_tool/tool_output.h"
#include "garch_fit.h"
#include "processor.h"
#include "simulated_walks.h"
#include "stopwatch.h"

namespace {

struct Options {
  int days = 5000;
  int window = 1000;
  std::vector<const WalkKind*> walks;
  int seed = 1;
};

constexpr char usage[] =
    "usage: warm-refits [--days DAYS] [--window VALUES] [--walks KIND,...] [--seed N] | --help\n"
    "  --days DAYS: each walk's series length, 20 to 1000000 (default 5000)\n"
    "  --window VALUES: the refitted window's length, 10 to DAYS - 1 (default\n"
    "    1000); a walk refits DAYS - VALUES windows after the first\n"
    "  --walks KIND,...: of steady, changing, integrated, white, fat-tailed\n"
    "    (default all)\n"
    "  --seed N: the simulated paths' seed, 1 to 1000000 (default 1)\n"
    "Prints, for each walk, the time of its refits cold and warm, their ratio,\n"
    "their evaluations, and how many warm refits ended worse or better than\n"
    "the cold fit of their window.  Status 2: bad arguments.\n";

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  bool days_given = false, window_given = false, seed_given = false;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (std::strcmp(argv[i], "--days") == 0 && has_value && !days_given) {
      const std::optional<int> v = whole_number(argv[++i], 1000000);
      if (!v || *v < 20) return {};
      o.days = *v, days_given = true;
    } else if (std::strcmp(argv[i], "--window") == 0 && has_value && !window_given) {
      const std::optional<int> v = whole_number(argv[++i], 1000000);
      if (!v || *v < 10) return {};
      o.window = *v, window_given = true;
    } else if (std::strcmp(argv[i], "--seed") == 0 && has_value && !seed_given) {
      const std::optional<int> v = whole_number(argv[++i], 1000000);
      if (!v) return {};
      o.seed = *v, seed_given = true;
    } else if (std::strcmp(argv[i], "--walks") == 0 && has_value && o.walks.empty()) {
      const std::string list = argv[++i];
      for (std::size_t from = 0; from <= list.size();) {
        const std::size_t comma = std::min(list.find(',', from), list.size());
        const std::string name = list.substr(from, comma - from);
        const WalkKind* found = nullptr;
        for (const WalkKind& w : walk_kinds)
          if (name == w.name) found = &w;
        if (!found) return {};
        o.walks.push_back(found);
        from = comma + 1;
      }
    } else {
      return {};
    }
  }
  if (o.window >= o.days) return {};
  if (o.walks.empty())
    for (const WalkKind& w : walk_kinds) o.walks.push_back(&w);
  return o;
}

int run_bench(int argc, char** argv) {
  if (asked_for_usage(argc, argv, usage)) return 0;
  const std::optional<Options> parsed = parse(argc, argv);
  if (!parsed) return refuse_arguments("warm-refits", argc, argv);
  const Options& o = *parsed;
  const Processor p = this_processor();
  std::printf("processor: %s (cpu family %s, model %s)\n", p.model_name.c_str(), p.family.c_str(),
              p.model.c_str());
  std::printf("walks of %d days, a %d-day window refitted %d times a walk\n", o.days, o.window,
              o.days - o.window);
  std::printf("%-11s %10s %10s %6s %12s %12s %7s %6s %6s\n", "walk", "cold, ms", "warm, ms",
              "ratio", "cold evals", "warm evals", "checked", "worse", "better");
  double all_cold = 0.0, all_warm = 0.0;
  int all_worse = 0;
  for (const WalkKind* w : o.walks) {
    const std::vector<double> y = simulated_walk(*w, o.days, o.seed);
    const auto window_fit = [&](int last, const FitOptions& options) {
      return fit_garch11(y.data() + last - o.window + 1, o.window, options);
    };
    const int first = o.window - 1, refits = o.days - o.window;
    std::vector<double> cold_s(refits);
    long cold_evaluations = 0, warm_evaluations = 0;
    auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < refits; ++k) {
      const FitResult r = window_fit(first + 1 + k, {});
      cold_s[k] = r.s;
      cold_evaluations += r.evaluations;
    }
    const double cold = seconds_since(start);
    FitOptions options;
    const FitResult before = window_fit(first, {});
    options.warm_starts = before.optima;
    options.check = before.check;
    int worse = 0, better = 0, checked = 0;
    std::vector<double> warm_s(refits);
    start = std::chrono::steady_clock::now();
    for (int k = 0; k < refits; ++k) {
      const FitResult r = window_fit(first + 1 + k, options);
      checked += r.check.refits_left != options.check.refits_left - 1;
      options.warm_starts = r.optima;
      options.check = r.check;
      warm_s[k] = r.s;
      warm_evaluations += r.evaluations;
    }
    const double warm = seconds_since(start);
    for (int k = 0; k < refits; ++k) {
      const double tolerance = 1e-7 * std::fabs(cold_s[k]);
      worse += warm_s[k] > cold_s[k] + tolerance;
      better += warm_s[k] < cold_s[k] - tolerance;
    }
    std::printf("%-11s %10.1f %10.1f %6.3f %12ld %12ld %7d %6d %6d\n", w->name, cold * 1e3,
                warm * 1e3, warm / cold, cold_evaluations, warm_evaluations, checked, worse, better);
    all_cold += cold, all_warm += warm, all_worse += worse;
  }
  std::printf("all walks: warm refits in %.3f of the cold refits' time; %d worse than cold\n",
              all_warm / all_cold, all_worse);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Output().exit_status(run_bench(argc, argv)); }
