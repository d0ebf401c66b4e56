// fit-call-time: the C++ call's time that the Python module's is set
// against (bench/python_overhead.py): fit_garch11 over the series of FILE,
// one a line, each fitted REPEAT times a round, on N threads through the
// tools' pool; one line a round, the seconds a fit.  The series are read
// before the first round; only the fits are timed.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_arguments.h"
#include "fit/garch_fit.h"
#include "fit_tool/in_order_pool.h"
#include "fit_tool/tool_output.h"
#include "stopwatch.h"

namespace {

constexpr char usage[] =
    "usage: fit-call-time FILE [--repeat K] [--rounds R] [--threads N] | --help\n"
    "  FILE: series, one a line, white-space separated numbers\n"
    "  --repeat K: each series fitted K times a round (default 1)\n"
    "  --rounds R: rounds (default 5), each timed alone\n"
    "  --threads N: the fits of a round on N threads (default 1)\n"
    "Prints one line a round: the seconds a fit (the round's time over its fits).\n";

std::vector<std::vector<double>> read_series(const char* path) {
  std::vector<std::vector<double>> series;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    std::istringstream numbers(line);
    std::vector<double> y;
    for (double x; numbers >> x;) y.push_back(x);
    if (!y.empty()) series.push_back(std::move(y));
  }
  return series;
}

int run_bench(int argc, char** argv) {
  if (asked_for_usage(argc, argv, usage)) return 0;
  if (argc < 2) return refuse_arguments("fit-call-time", argc, argv);
  int repeat = 1, rounds = 5, threads = 1;
  bool repeat_given = false, rounds_given = false, threads_given = false;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    const bool taken =
        (option == "--repeat" && take_count(argc, argv, i, repeat_given, repeat, 1, 1000000)) ||
        (option == "--rounds" && take_count(argc, argv, i, rounds_given, rounds, 1, 1000)) ||
        (option == "--threads" && take_count(argc, argv, i, threads_given, threads, 1, 1024));
    if (!taken) return refuse_arguments("fit-call-time", argc, argv);
  }
  if (!std::ifstream(argv[1])) {
    std::fprintf(stderr, "fit-call-time: %s: cannot open\n", argv[1]);
    return 1;
  }
  const std::vector<std::vector<double>> series = read_series(argv[1]);
  if (series.empty()) {
    std::fprintf(stderr, "fit-call-time: %s: no series\n", argv[1]);
    return 1;
  }
  const std::size_t fits = series.size() * static_cast<std::size_t>(repeat);
  std::vector<double> s(fits);  // kept, so that no fit can be left out
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    run_in_order(
        fits, static_cast<unsigned>(threads),
        [&](std::size_t job) {
          const std::vector<double>& y = series[job % series.size()];
          s[job] = fit_garch11(y.data(), static_cast<std::int32_t>(y.size())).s;
        },
        [](std::size_t) {});
    std::printf("%.9g\n", seconds_since(start) / static_cast<double>(fits));
  }
  double total = 0.0;
  for (const double value : s) total += value;
  std::fprintf(stderr, "fit-call-time: sum of s %.17g\n", total);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Output().exit_status(run_bench(argc, argv)); }
