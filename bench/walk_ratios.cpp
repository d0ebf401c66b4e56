// walk-ratios [ROUNDS] [--days DAYS] [--window N] [--panel SERIES]
//             [--panel-days DAYS] [--threads N] | --series | --help:
// times a walk forward of a simulated series (default 5000 days, a moving
// window of 1000 refitted every date) against the same refits done cold by
// fit_garch11 (each window from the start grid alone), interleaved round
// after round (default 3 rounds), and prints the best times, their ratios
// per refit and in all, the walk's time outside its refits (each date's
// forecasts: the recursion over its window, the residuals' tail) a date, and
// how many warm refits ended above (worse than) the cold fit of their window; then a panel's walks (default 56 series of
// 1500 days, each its own 501 refits) on one thread against the same on
// --threads, for the scaling.  --series prints the simulated series, one
// number a line, for a timing of other tools over the same windows
// (bench/tseries_walk.R).
// The series: GARCH(1,1) with omega 0.02, alpha 0.08, beta 0.9 on Student-like
// shocks (4 degrees of freedom), as percent returns, from a fixed seed.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "bench_arguments.h"
#include "fit_tool/command_line.h"
#include "fit_tool/in_order_pool.h"
#include "fit_tool/tool_output.h"
#include "garch_fit.h"
#include "processor.h"
#include "splitmix64.h"
#include "stopwatch.h"
#include "walk_forward.h"

namespace {

volatile double kept_sum;  // each timing's results, so that none is left out

struct Options {
  int rounds = 3;
  int days = 5000;
  int window = 1000;
  int panel = 56;
  int panel_days = 1500;
  int threads = static_cast<int>(usable_cores());
  bool series = false;
};

constexpr int max_rounds = 1000;
constexpr int max_days = 1000000;
constexpr int max_panel = 100000;

constexpr char usage[] =
    "usage: walk-ratios [ROUNDS] [--days DAYS] [--window N] [--panel SERIES]\n"
    "                   [--panel-days DAYS] [--threads N] | --series | --help\n"
    "  ROUNDS: 1 to 1000 (default 3); each round walks the series forward (a\n"
    "    refit every date, each warm from the one before) and fits the same\n"
    "    windows cold, one after the other\n"
    "  --days DAYS: the series' length, up to 1000000 (default 5000)\n"
    "  --window N: the moving window, 10 to DAYS (default 1000)\n"
    "  --panel SERIES: the panel's count of series, 1 to 100000 (default 56)\n"
    "  --panel-days DAYS: each panel series' length, N to 1000000 (default 1500)\n"
    "  --threads N: the panel walked once more on N threads, 1 to 1024 (default:\n"
    "    every core the process may use)\n"
    "  --series: prints the simulated series, one number a line, and stops\n"
    "Prints each one's best time over the rounds and their ratios.  Status 2:\n"
    "bad arguments.\n";

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  bool rounds_given = false, days_given = false, window_given = false, panel_given = false,
       panel_days_given = false, threads_given = false;
  const auto option = [&](int& i, bool& given, int& value, int least, int most) {
    return take_count(argc, argv, i, given, value, least, most);
  };
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--days") == 0) {
      if (!option(i, days_given, o.days, fit_min_values, max_days)) return {};
    } else if (std::strcmp(a, "--window") == 0) {
      if (!option(i, window_given, o.window, fit_min_values, max_days)) return {};
    } else if (std::strcmp(a, "--panel") == 0) {
      if (!option(i, panel_given, o.panel, 1, max_panel)) return {};
    } else if (std::strcmp(a, "--panel-days") == 0) {
      if (!option(i, panel_days_given, o.panel_days, fit_min_values, max_days)) return {};
    } else if (std::strcmp(a, "--threads") == 0) {
      if (!option(i, threads_given, o.threads, 1, static_cast<int>(max_threads))) return {};
    } else if (std::strcmp(a, "--series") == 0 && argc == 2) {
      o.series = true;
    } else {
      const std::optional<int> count = whole_number(a, max_rounds);
      if (!count || rounds_given) return {};
      o.rounds = *count;
      rounds_given = true;
    }
  }
  if (o.window > o.days || o.window > o.panel_days) return {};
  return o;
}

std::vector<double> simulated_returns(Random& random, int days) {
  std::vector<double> y(static_cast<std::size_t>(days));
  double h = 1.0;
  for (int t = -500; t < days; ++t) {
    double chi = 0.0;
    for (int k = 0; k < 4; ++k) {
      const double g = random.shock();
      chi += g * g;
    }
    const double r = std::sqrt(h) * random.shock() / std::sqrt(chi / 4.0) / std::sqrt(2.0);
    if (t >= 0) y[static_cast<std::size_t>(t)] = r;
    h = 0.02 + 0.08 * r * r + 0.9 * h;
  }
  return y;
}

int run_bench(int argc, char** argv) {
  if (asked_for_usage(argc, argv, usage)) return 0;
  const std::optional<Options> parsed = parse(argc, argv);
  if (!parsed) return refuse_arguments("walk-ratios", argc, argv);
  const Options& o = *parsed;
  Random random{20270104};
  const std::vector<double> y = simulated_returns(random, o.days);
  if (o.series) {
    for (const double value : y) std::printf("%.17g\n", value);
    return 0;
  }

  WalkOptions walk_options;
  walk_options.window = o.window;
  const auto n = static_cast<std::int32_t>(y.size());
  double warm_best = 1e300, warm_fitting_best = 1e300, warm_forecasting_best = 1e300,
         cold_best = 1e300;
  Walk walk;
  std::vector<double> cold_s;
  for (int round = 0; round < o.rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    walk = walk_forward(y.data(), n, walk_options);
    const double walk_seconds = seconds_since(start);
    warm_best = std::min(warm_best, walk_seconds);
    warm_fitting_best = std::min(warm_fitting_best, walk.summary.seconds);
    warm_forecasting_best = std::min(warm_forecasting_best, walk_seconds - walk.summary.seconds);
    cold_s.clear();
    start = std::chrono::steady_clock::now();
    for (std::int32_t t = o.window; t <= n; ++t)
      cold_s.push_back(fit_garch11(y.data() + (t - o.window), o.window).s);
    cold_best = std::min(cold_best, seconds_since(start));
  }
  int worse = 0;
  double worst = 0.0;  // the largest relative excess of a warm refit's s
  std::int32_t worst_t = 0;
  for (std::size_t i = 0; i < cold_s.size(); ++i) {
    const double excess = (walk.dates[i].s - cold_s[i]) / std::fabs(cold_s[i]);
    if (excess > worst) {
      worst = excess;
      worst_t = walk.dates[i].t;
    }
    worse += excess > 1e-7;
  }
  const auto refits = static_cast<double>(walk.summary.refits);
  const auto dates = static_cast<double>(walk.dates.size());

  // The panel, walked series by series on one thread, then on the threads.
  std::vector<std::vector<double>> panel;
  for (int i = 0; i < o.panel; ++i) panel.push_back(simulated_returns(random, o.panel_days));
  const auto walk_panel = [&](unsigned threads) {
    std::vector<double> last(panel.size());
    const auto start = std::chrono::steady_clock::now();
    run_in_order(
        panel.size(), threads,
        [&](std::size_t i) {
          last[i] = walk_forward(panel[i].data(), static_cast<std::int32_t>(panel[i].size()),
                                 walk_options).dates.back().forecast.sum;
        },
        [](std::size_t) {});
    kept_sum = last.back();
    return seconds_since(start);
  };
  double one_best = 1e300, many_best = 1e300;
  for (int round = 0; round < o.rounds; ++round) {
    one_best = std::min(one_best, walk_panel(1));
    many_best = std::min(many_best, walk_panel(static_cast<unsigned>(o.threads)));
  }

  const Processor p = this_processor();
  std::printf("processor: %s (cpu family %s, model %s)\n", p.model_name.c_str(), p.family.c_str(),
              p.model.c_str());
  std::printf("best of %d rounds; a series of %d days, a moving window of %d refitted every "
              "date: %d refits\n",
              o.rounds, o.days, o.window, walk.summary.refits);
  std::printf("  %-40s %9.3f s  %8.4f ms a refit\n", "walk forward, warm refits", warm_best,
              warm_best / refits * 1e3);
  std::printf("  %-40s %9.3f s  %8.4f ms a refit\n", "  of which fitting", warm_fitting_best,
              warm_fitting_best / refits * 1e3);
  std::printf("  %-40s %9.3f s  %8.4f ms a date\n", "  of which forecasting (all but fitting)",
              warm_forecasting_best, warm_forecasting_best / dates * 1e3);
  std::printf("  %-40s %9.3f s  %8.4f ms a refit\n", "the same windows fitted cold", cold_best,
              cold_best / static_cast<double>(cold_s.size()) * 1e3);
  std::printf("walk forward / cold fits: %.3f (its fitting alone %.3f)\n", warm_best / cold_best,
              warm_fitting_best / cold_best);
  std::printf("warm refits worse than the cold fit of their window (relative 1e-7): %d of %d; "
              "largest relative excess of s %.1e (t = %d)\n",
              worse, walk.summary.refits, worst, static_cast<int>(worst_t));
  std::printf("panel: %d series of %d days, %d refits each\n", o.panel, o.panel_days,
              o.panel_days - o.window + 1);
  std::printf("  %-40s %9.3f s\n", "walks on one thread", one_best);
  std::printf("  on %4d threads%25s %9.3f s\n", o.threads, "", many_best);
  std::printf("panel on --threads %d: %.2f times as fast as on one thread (%.0f %% of linear)\n",
              o.threads, one_best / many_best, 100.0 * one_best / many_best / o.threads);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Output().exit_status(run_bench(argc, argv)); }
