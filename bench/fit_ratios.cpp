// fit-ratios [ROUNDS] [--panel SERIES] [--days DAYS] [--threads N]
// [--write-panel FILE]: times fit_garch11 on
// the shipped data.dat and on a simulated panel of series (default 300 of
// 1500 days), interleaved round after round (default 10 rounds), beside the
// same fit on the plain loop (likelihood_plain, derivatives one step after
// the other), one evaluation of the kernel and one derivative pass
// (gradient and Hessian, at the fitted estimate, on the shipped series and
// on each of the panel's), and prints each one's best time, their ratios,
// the fits' iterations and evaluations, and how many of the panel's fits
// ended above (worse than) a many-start reference: Newton from every point
// of the start grid and of a denser one.  The panel's series have shock
// weights 0.02 to 0.15 and variance weights 0.8 to 0.97 (their sum below
// 0.995), Gaussian and Student-like (4 degrees of freedom) shocks in turn,
// from a fixed seed; --write-panel writes them to FILE, one series a line,
// for other fitters to be timed on the same series.
// Run it where data.dat is.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bench_arguments.h"
#include "derivatives.h"
#include "driver_parameters.h"
#include "fast_kernel_internals.h"
#include "fit_internals.h"
#include "fit_tool/command_line.h"
#include "fit_tool/in_order_pool.h"
#include "fit_tool/tool_output.h"
#include "likelihood.h"
#include "likelihood_plain.h"
#include "output_file.h"
#include "processor.h"
#include "series_reader.h"
#include "splitmix64.h"
#include "stopwatch.h"
#include "vvar.h"

namespace {

constexpr int max_rounds = 1000;
constexpr int max_panel = 100000;
constexpr int max_days = 1000000;

volatile double kept_sum;  // each timing's results, so that none is left out

struct Options {
  int rounds = 10;
  int panel = 300;
  int days = 1500;
  int threads = static_cast<int>(usable_cores());
  const char* panel_file = nullptr;
};

constexpr char usage[] =
    "usage: fit-ratios [ROUNDS] [--panel SERIES] [--days DAYS] [--threads N]\n"
    "                  [--write-panel FILE] | --help\n"
    "  ROUNDS: a whole number from 1 to 1000 (default 10); each round fits the\n"
    "    shipped series and the panel with the kernel and with the plain loop,\n"
    "    and evaluates the kernel and the derivatives once at each series'\n"
    "    estimate, one after the other\n"
    "  --panel SERIES: the simulated panel's count of series, 1 to 100000\n"
    "    (default 300)\n"
    "  --days DAYS: each panel series' length, 10 to 1000000 (default 1500)\n"
    "  --threads N: the panel fitted once more on N threads, 1 to 1024 (default:\n"
    "    every core the process may use), for the scaling\n"
    "  --write-panel FILE: the panel's series written to FILE too, one a line,\n"
    "    each value to 17 significant digits\n"
    "Prints each one's best time over the rounds, their ratios, and how many of\n"
    "the panel's fits ended worse than a many-start reference.  Status 2: bad\n"
    "arguments; 1: data.dat unusable or FILE not written.\n";

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  bool rounds_given = false, panel_given = false, days_given = false, threads_given = false;
  const auto option = [&](int& i, bool& given, int& value, int least, int most) {
    return take_count(argc, argv, i, given, value, least, most);
  };
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--panel") == 0) {
      if (!option(i, panel_given, options.panel, 1, max_panel)) return {};
    } else if (std::strcmp(argv[i], "--days") == 0) {
      if (!option(i, days_given, options.days, fit_min_values, max_days)) return {};
    } else if (std::strcmp(argv[i], "--write-panel") == 0) {
      if (i + 1 == argc || options.panel_file) return {};
      options.panel_file = argv[++i];
    } else if (std::strcmp(argv[i], "--threads") == 0) {
      if (!option(i, threads_given, options.threads, 1, static_cast<int>(max_threads))) return {};
    } else {
      const std::optional<int> count = whole_number(argv[i], max_rounds);
      if (!count || rounds_given) return {};
      options.rounds = *count;
      rounds_given = true;
    }
  }
  return options;
}

// A GARCH(1,1) path of `days` returns with long-run variance 1, Gaussian
// shocks (Irwin-Hall) or Student-like ones with 4 degrees of freedom scaled
// to variance 1, after 500 days of burn-in.
std::vector<double> simulated_path(Random& random, int days, double alpha, double beta,
                                   bool fat_tailed) {
  std::vector<double> y(days);
  const double omega = 1.0 - alpha - beta;
  double h = 1.0;
  for (int t = -500; t < days; ++t) {
    const double z = fat_tailed ? random.fat_tailed_shock() : random.shock();
    const double r = std::sqrt(h) * z;
    if (t >= 0) y[t] = r;
    h = omega + alpha * r * r + beta * h;
  }
  return y;
}

std::vector<std::vector<double>> simulated_panel(int count, int days) {
  Random random{20261225};
  std::vector<std::vector<double>> panel;
  for (int i = 0; i < count; ++i) {
    const double alpha = 0.02 + 0.13 * random.uniform();
    const double beta = std::min(0.8 + 0.17 * random.uniform(), 0.995 - alpha);
    panel.push_back(simulated_path(random, days, alpha, beta, i % 2 == 1));
  }
  return panel;
}

struct Timed {
  const char* name;
  double best = 1e300;
  long iterations = 0, evaluations = 0;  // of the last round
};

int run_bench(int argc, char** argv) {
  if (asked_for_usage(argc, argv, usage)) return 0;
  const std::optional<Options> parsed = parse(argc, argv);
  if (!parsed) return refuse_arguments("fit-ratios", argc, argv);
  const Options& o = *parsed;

  std::vector<double> shipped(driver::observation_count);
  std::FILE* file = std::fopen(driver::data_file, "r");
  const SeriesRead read =
      file ? read_series(file, shipped.data(), shipped.size()) : SeriesRead{SeriesRead::Status::read_error};
  if (file) std::fclose(file);
  if (!file || read.status != SeriesRead::Status::complete) {
    std::fprintf(stderr, "fit-ratios: %s\n",
                 file ? describe_failure(read, driver::data_file, shipped.size()).c_str()
                      : "data.dat: cannot open");
    return 1;
  }
  const std::vector<std::vector<double>> panel = simulated_panel(o.panel, o.days);
  if (o.panel_file) {
    OutputFile out(o.panel_file);
    if (std::FILE* f = out.stream())
      for (const std::vector<double>& y : panel)
        for (std::size_t t = 0; t < y.size(); ++t)
          std::fprintf(f, "%.17g%c", y[t], t + 1 == y.size() ? '\n' : ' ');
    if (!out.stream() || !out.commit()) {
      std::fprintf(stderr, "fit-ratios: %s: %s\n", o.panel_file, out.error().c_str());
      return 1;
    }
  }

  // The plain loop's fit scores its grid point by point too: the fit without
  // the vector code; `pointwise` is the kernel's fit with the grid scored so
  // (as before the grid's one pass).
  FitMachinery plain{likelihood_plain, true}, pointwise{likelihood};
  plain.grid_together = pointwise.grid_together = false;
  const FitMachinery kernel{likelihood};
  const FitMachinery& plain_fit = plain, &pointwise_fit = pointwise;
  const FitOptions fit_options;
  // Each series' squares, start variance and fit, for the kernel and the
  // derivatives alone at its estimate, and for the panel's reference.
  struct Evaluated {
    std::vector<double> y2;
    double v;
    FitResult fit;
    const Garch11Parameters& at() const { return fit.estimate; }
  };
  const auto evaluated = [&](const std::vector<double>& y) {
    Evaluated e{std::vector<double>(y.size()), vvar(y.data(), static_cast<std::uint32_t>(y.size())), {}};
    for (std::size_t i = 0; i < y.size(); ++i) e.y2[i] = y[i] * y[i];
    e.fit = fit_garch11_with(y.data(), static_cast<std::int32_t>(y.size()), fit_options, kernel);
    return e;
  };
  const Evaluated shipped_at = evaluated(shipped);
  std::vector<Evaluated> panel_at;
  for (const std::vector<double>& y : panel) panel_at.push_back(evaluated(y));
  const auto evaluate = [](const Evaluated& e) {
    return likelihood(e.at().omega, e.at().alpha, e.at().beta, e.v, e.y2.data(),
                      static_cast<std::int32_t>(e.y2.size()));
  };
  const auto differentiate = [](const Evaluated& e) {
    return garch11_derivatives(e.at(), e.v, e.y2.data(), static_cast<std::int32_t>(e.y2.size()),
                               false).hessian[2][2];
  };
  const auto fit_all = [&](const std::vector<double>& y, const FitMachinery& m, Timed& t) {
    const FitResult r = fit_garch11_with(y.data(), static_cast<std::int32_t>(y.size()),
                                         fit_options, m);
    t.iterations += r.iterations;
    t.evaluations += r.evaluations;
    return r.s;
  };
  Timed shipped_fit{"fit, shipped series"}, shipped_plain{"fit on the plain loop, shipped series"},
      shipped_pointwise{"fit, grid point by point, shipped series"},
      panel_pointwise{"fit, grid point by point, panel (per series)"},
      evaluation{"one kernel evaluation, shipped series"},
      derivative_pass{"one derivative pass, shipped series"}, panel_fit{"fit, panel (per series)"},
      panel_plain{"fit on the plain loop, panel (per series)"},
      panel_evaluation{"one kernel evaluation, panel (per series)"},
      panel_derivatives{"one derivative pass, panel (per series)"},
      panel_threads{"fit, panel on the threads (per series)"};
  for (int round = 0; round < o.rounds; ++round) {
    for (Timed* t : {&shipped_fit, &shipped_plain, &shipped_pointwise, &panel_fit, &panel_plain,
                     &panel_pointwise})
      t->iterations = t->evaluations = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto [t, m] : {std::pair{&shipped_fit, &kernel}, std::pair{&shipped_pointwise, &pointwise_fit},
                        std::pair{&shipped_plain, &plain_fit}}) {
      start = std::chrono::steady_clock::now();
      kept_sum = fit_all(shipped, *m, *t);
      t->best = std::min(t->best, seconds_since(start));
    }
    for (auto [t, f] : {std::pair{&evaluation, +evaluate}, std::pair{&derivative_pass, +differentiate}}) {
      start = std::chrono::steady_clock::now();
      kept_sum = f(shipped_at);
      t->best = std::min(t->best, seconds_since(start));
    }
    for (auto [t, m] : {std::pair{&panel_fit, &kernel}, std::pair{&panel_pointwise, &pointwise_fit},
                        std::pair{&panel_plain, &plain_fit}}) {
      start = std::chrono::steady_clock::now();
      double sum = 0.0;
      for (const std::vector<double>& y : panel) sum += fit_all(y, *m, *t);
      kept_sum = sum;
      t->best = std::min(t->best, seconds_since(start) / panel.size());
    }
    for (auto [t, f] : {std::pair{&panel_evaluation, +evaluate}, std::pair{&panel_derivatives, +differentiate}}) {
      start = std::chrono::steady_clock::now();
      double sum = 0.0;
      for (const Evaluated& e : panel_at) sum += f(e);
      kept_sum = sum;
      t->best = std::min(t->best, seconds_since(start) / panel.size());
    }
    start = std::chrono::steady_clock::now();
    std::vector<double> s(panel.size());
    run_in_order(
        panel.size(), static_cast<unsigned>(o.threads),
        [&](std::size_t i) {
          s[i] = fit_garch11_with(panel[i].data(), static_cast<std::int32_t>(panel[i].size()),
                                  fit_options, kernel).s;
        },
        [](std::size_t) {});
    panel_threads.best = std::min(panel_threads.best, seconds_since(start) / panel.size());
    kept_sum = s.back();
  }

  // The panel against Newton from every point of the fit's grid and of a
  // denser one.
  FitMachinery many = kernel;
  many.starts = FitStarts::dense;
  int worse = 0, not_converged = 0;
  double largest_difference = 0.0;
  for (std::size_t i = 0; i < panel.size(); ++i) {
    const FitResult& r = panel_at[i].fit;  // the same bits as any other fit of it
    const FitResult reference = fit_garch11_with(
        panel[i].data(), static_cast<std::int32_t>(panel[i].size()), fit_options, many);
    if (!r.converged) ++not_converged;
    if (r.s > reference.s + 1e-9 * std::fabs(reference.s)) ++worse;
    for (double d : {r.estimate.alpha - reference.estimate.alpha,
                     r.estimate.beta - reference.estimate.beta})
      largest_difference = std::max(largest_difference, std::fabs(d));
  }

  const Processor p = this_processor();
  std::printf("processor: %s (cpu family %s, model %s); lanes: %s\n", p.model_name.c_str(),
              p.family.c_str(), p.model.c_str(), likelihood_lane_type());
  std::printf("best of %d rounds; panel: %d series of %d days\n", o.rounds, o.panel, o.days);
  for (const Timed* t : {&shipped_fit, &shipped_pointwise, &shipped_plain, &evaluation,
                         &derivative_pass, &panel_fit, &panel_pointwise, &panel_plain,
                         &panel_evaluation, &panel_derivatives, &panel_threads}) {
    std::printf("  %-44s %9.4f ms", t->name, t->best * 1e3);
    if (t->iterations)
      std::printf("   %ld iterations, %ld evaluations%s", t->iterations, t->evaluations,
                  t == &panel_fit || t == &panel_plain || t == &panel_pointwise ? " (whole panel)" : "");
    std::printf("\n");
  }
  std::printf("fit / one kernel evaluation, shipped series: %.1f\n", shipped_fit.best / evaluation.best);
  std::printf("derivative pass / kernel evaluation: shipped series %.2f, panel %.2f\n",
              derivative_pass.best / evaluation.best, panel_derivatives.best / panel_evaluation.best);
  std::printf("fit on the plain loop / fit: shipped series %.2f, panel %.2f\n",
              shipped_plain.best / shipped_fit.best, panel_plain.best / panel_fit.best);
  std::printf("fit, grid point by point / fit: shipped series %.2f, panel %.2f\n",
              shipped_pointwise.best / shipped_fit.best, panel_pointwise.best / panel_fit.best);
  std::printf("panel on --threads %d: %.2f times as fast as on one thread\n", o.threads,
              panel_fit.best / panel_threads.best);
  std::printf("panel: %d of %d fits worse than the many-start reference, %d not converged; "
              "largest difference in alpha or beta %.1e\n",
              worse, o.panel, not_converged, largest_difference);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Output().exit_status(run_bench(argc, argv)); }
