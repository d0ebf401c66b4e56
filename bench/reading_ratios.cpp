// reading-ratios [ROUNDS]: times garch-fit's reading of a panel (1500 lines
// of 200 numbers written as "%.6f", comma-separated under a line of names) and of the shipped data.dat, both from memory, against the same
// readings with every number converted by "%lf" itself (read_token: the
// conversion garch-fit used before its fast path, and the one the benchmark
// program's reader keeps), interleaved round after round (default 20), and
// prints each one's best time per number and the ratios.  Run it where
// data.dat is.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_arguments.h"
#include "fit_tool/panel_reader.h"
#include "fit_tool/tool_output.h"
#include "number_token.h"
#include "processor.h"
#include "series_reader.h"
#include "splitmix64.h"

namespace {

constexpr int max_rounds = 1000;
constexpr int panel_lines = 1500;
constexpr int panel_series = 200;

constexpr char usage[] =
    "usage: reading-ratios [ROUNDS] | --help\n"
    "  ROUNDS: a whole number from 1 to 1000 (default 20); each round reads a\n"
    "    panel of 1500 x 200 numbers and the shipped data.dat from memory, with\n"
    "    garch-fit's reader and with every number through \"%lf\"\n"
    "Prints each reading's best time per number and their ratios.  Status 2:\n"
    "bad arguments; 1: data.dat unusable.\n";

volatile double kept_sum;  // each reading's numbers, so that none is left out

std::string simulated_panel() {
  Random random{20270104};
  std::string text;
  for (int s = 1; s <= panel_series; ++s) text += (s > 1 ? ",s" : "s") + std::to_string(s);
  text += '\n';
  char number[32];
  for (int line = 0; line < panel_lines; ++line) {
    for (int s = 0; s < panel_series; ++s) {
      std::snprintf(number, sizeof number, &",%.6f"[s == 0], random.shock());
      text += number;
    }
    text += '\n';
  }
  return text;
}

double sum(const std::vector<double>& values) {
  double total = 0.0;
  for (const double v : values) total += v;
  return total;
}

// garch-fit's reading of a panel: its shape, then each column converted.
double read_panel_fast(const std::string& bytes) {
  const PanelTextRead read = read_panel_text(bytes, "panel", panel_lines);
  double total = 0.0;
  for (std::size_t c = read.panel.first_series_column(); c < read.panel.columns.size(); ++c)
    total += sum(convert_column(read.panel, c).numbers);
  return total;
}

// The same shape, each field converted by "%lf".
double read_panel_scanf(const std::string& bytes) {
  const PanelTextRead read = read_panel_text(bytes, "panel", panel_lines);
  double total = 0.0;
  std::string field;
  for (std::size_t c = read.panel.first_series_column(); c < read.panel.columns.size(); ++c) {
    const ColumnText& text = read.panel.columns[c];
    for (std::size_t i = 0, start = 0; i < text.ends.size(); start = text.ends[i++]) {
      field.assign(text.bytes, start, text.ends[i] - start);
      double value = 0.0;
      read_token(field, value);
      total += value;
    }
  }
  return total;
}

struct Timed {
  const char* name;
  double best = 1e300;
  double numbers = 0;
};

int run_bench(int argc, char** argv) {
  int rounds = 20;
  if (asked_for_usage(argc, argv, usage)) return 0;
  if (argc > 2) return refuse_arguments("reading-ratios", argc, argv);
  if (argc == 2) {
    const std::optional<int> count = whole_number(argv[1], max_rounds);
    if (!count) return refuse_arguments("reading-ratios", argc, argv);
    rounds = *count;
  }
  std::ifstream file("data.dat", std::ios::binary);
  const std::string series{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<double> values;
  if (!file || read_all_series(series, values, 1u << 30).status != SeriesRead::Status::complete ||
      values.empty()) {
    std::fprintf(stderr, "reading-ratios: data.dat (in the working directory) cannot be read\n");
    return 1;
  }
  const std::size_t series_count = values.size();
  const std::string panel = simulated_panel();
  const double panel_count = double{panel_lines} * panel_series;

  Timed panel_fast{"panel, garch-fit's reader", 1e300, panel_count};
  Timed panel_scanf{"panel, each number by %lf", 1e300, panel_count};
  Timed series_fast{"data.dat, garch-fit's reader", 1e300, double(series_count)};
  Timed series_scanf{"data.dat, garch-bench's reader (%lf)", 1e300, double(series_count)};
  std::vector<double> scanf_values(series_count);
  const auto time = [](Timed& timed, auto&& reading) {
    const auto start = std::chrono::steady_clock::now();
    kept_sum = kept_sum + reading();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timed.best = std::min(timed.best, seconds);
  };
  for (int round = 0; round < rounds; ++round) {
    time(panel_fast, [&] { return read_panel_fast(panel); });
    time(panel_scanf, [&] { return read_panel_scanf(panel); });
    time(series_fast, [&] {
      read_all_series(series, values, series_count);
      return sum(values);
    });
    time(series_scanf, [&] {
      read_series(series, scanf_values.data(), series_count);
      return sum(scanf_values);
    });
  }
  const Processor processor = this_processor();
  std::printf("processor: %s (family %s, model %s)\n", processor.model_name.c_str(),
              processor.family.c_str(), processor.model.c_str());
  std::printf("best of %d rounds, ns a number:\n", rounds);
  for (const Timed* timed : {&panel_fast, &panel_scanf, &series_fast, &series_scanf})
    std::printf("  %-40s %8.1f  (%.3f ms)\n", timed->name, timed->best / timed->numbers * 1e9,
                timed->best * 1e3);
  std::printf("ratio, panel: %.2f\n", panel_scanf.best / panel_fast.best);
  std::printf("ratio, data.dat: %.2f\n", series_scanf.best / series_fast.best);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Output().exit_status(run_bench(argc, argv)); }
