/*
 * Turns garch-roll's arguments into one RollToolOptions, or into a one-line refusal. Each argument
 * is offered first to the reader shared with the fit tool, and what that leaves is matched against
 * the options of the walk itself. Values are range-checked as they are read, while checks that
 * need several options together wait until the loop is over, so options may come in any order.
 */
#include "roll_command_line.h"

#include <cstdint>
#include <limits>
#include <string_view>

#include "fit_tool/command_line.h"
#include "fit_tool/tool_arguments.h"
#include "whole_number.h"

// The defaults and ranges in this text are written out by hand, so a change to max_horizon,
// max_threads, the default levels or the walk's defaults has to be made here as well.
const char roll_tool_usage[] =
    "usage: garch-roll [--window N | --expanding N] [--refit-every K] [--start T0]\n"
    "                  [--horizon H] [--var P,...] [--columns] [--json | --csv]\n"
    "                  [--threads N] [--] FILE... | --help\n"
    "Walks each series forward: at each date t from T0 on, the GARCH(1,1)\n"
    "parameters of the last refit (a maximum-likelihood fit, as garch-fit's, of\n"
    "the window ending with y_t, started from the refit before), the variance\n"
    "forecast of y_(t+1) (and on to y_(t+H)), y_(t+1)'s value at risk and\n"
    "expected shortfall at each level P, Gaussian and by filtered historical\n"
    "simulation (the window's standardized residuals), and where y_(t+1) is\n"
    "known, it and whether it fell below each value at risk; then for each\n"
    "series the refits, the violations against their expected count, Kupiec's\n"
    "and Christoffersen's backtests, the variance forecast's mean QLIKE and\n"
    "squared error, and the seconds of fitting.  Each date uses y_1 .. y_t alone:\n"
    "its variances are the recursion under the parameters in force over its own\n"
    "window, from that window's sample variance.\n"
    "  --window N     a moving window of the last N values (default 1000)\n"
    "  --expanding N  the window y_1 .. y_t, at least N values\n"
    "  --refit-every K  a refit at T0, T0 + K, ... (default 1: every date)\n"
    "  --start T0     the first date (default N, the first full window; not below N)\n"
    "  --horizon H    the variances of y_(t+1) .. y_(t+H) (1 to 100000; default 1)\n"
    "  --var P,...    levels, each in (0, 0.5] (default 0.01,0.05)\n"
    "  --columns      each FILE is a panel, each column a series (as garch-fit's)\n"
    "  --json         one JSON object a line: each date's, then the series' summary\n"
    "  --csv          a header line, then one line a date (no summaries)\n"
    "  --threads N    walks N series at a time (1 to 1024; default: every core the\n"
    "                 process may use); the output is in input order and the same\n"
    "                 whatever N but the seconds\n"
    "A series that cannot be read or walked, or a refit that does not converge,\n"
    "gets one line on standard error.  Status 0: every series walked, every refit\n"
    "converged; 1: not all; 2: bad arguments.\n";

// Walks argv once from left to right; an option with a count takes the argument after it too.
// Every refusal passes through `refuse`, so the message has the same prefix and the same hint at
// --help.
std::optional<RollToolOptions> parse_roll_command_line(int argc, const char* const* argv,
                                                       std::string& error) {
  RollToolOptions options;
  // `what` may be `error` itself, as in refuse(error): the new text is built in full before it is
  // assigned. The nullopt returned becomes the function's own empty result.
  const auto refuse = [&](const std::string& what) {
    error = "garch-roll: " + what + " (see --help)";
    return std::nullopt;
  };
  // Counts are held as int, and the walk's dates are std::int32_t, so no count may exceed that
  // type's maximum.
  constexpr int most = std::numeric_limits<std::int32_t>::max();
  ToolArgumentsState state;
  // Flags apart from the values, because a default in `options` looks the same as that value given
  // by the user.
  bool window_given = false, refit_given = false, start_given = false, horizon_given = false,
       format_given = false;
  for (int i = 1; i < argc; ++i) {
    // Three outcomes: refused ends the parse with the reader's message, read means the argument is
    // dealt with, and anything else falls through to the options below.
    const ToolArgument read = read_tool_argument(argc, argv, i, state, options, error);
    if (read == ToolArgument::refused) return refuse(error);
    if (read == ToolArgument::read) continue;
    // Taken before `count` moves `i` on, so messages still name the option and not its value.
    const std::string_view argument = argv[i];
    // The value of a count option, once, from `least` to `most_value`.
    const auto count = [&](bool& given, int least, int most_value) -> std::optional<int> {
      // Without this test, an option at the end of the line would take argv[argc], a null pointer,
      // as its value.
      if (i + 1 == argc) {
        error = std::string(argument) + " needs a count";
        return std::nullopt;
      }
      const std::string_view value = argv[++i];
      if (given) {
        error = std::string(argument) + " given twice";
        return std::nullopt;
      }
      given = true;
      // whole_number is given the upper bound and the lower one is tested here. `--refit-every 0`
      // ends as "bad --refit-every '0', not 1 to 2147483647".
      const std::optional<int> number = whole_number(value, most_value);
      if (!number || *number < least) {
        error = "bad " + std::string(argument) + " '" + std::string(value) + "', not " +
                std::to_string(least) + " to " + std::to_string(most_value);
        return std::nullopt;
      }
      return number;
    };
    if (argument == "--json" || argument == "--csv") {
      // One flag serves both formats, so `--json --csv` and `--json --json` are refused alike.
      if (format_given) return refuse("one of --json and --csv, once");
      format_given = true;
      options.format = argument == "--json" ? RollFormat::json : RollFormat::csv;
    } else if (argument == "--window" || argument == "--expanding") {
      // Tested ahead of `count`, whose "given twice" would name just one of the two options.
      // `count` then sets the shared flag.
      if (window_given) return refuse("one of --window and --expanding, once");
      const std::optional<int> n = count(window_given, fit_min_values, most);
      if (!n) return refuse(error);
      options.walk.window = *n;
      options.walk.expanding = argument == "--expanding";
    } else if (argument == "--refit-every") {
      const std::optional<int> k = count(refit_given, 1, most);
      if (!k) return refuse(error);
      options.walk.refit_every = *k;
    } else if (argument == "--start") {
      // Asks for no more than 1 or above, because a --window further along the line can still
      // change the window that the start belongs to.
      const std::optional<int> t = count(start_given, 1, most);
      if (!t) return refuse(error);
      options.walk.start = *t;
    } else if (argument == "--horizon") {
      const std::optional<int> h = count(horizon_given, 1, max_horizon);
      if (!h) return refuse(error);
      options.walk.horizon = *h;
    } else if (argument == "--threads") {
      // No flag is kept for --threads: 0 stands for not given, and a count read here is at least
      // 1. `count` sets this local copy, and a second --threads is recognised by the stored value.
      bool given = options.threads != 0;
      const std::optional<int> n = count(given, 1, static_cast<int>(max_threads));
      if (!n) return refuse(error);
      options.threads = static_cast<unsigned>(*n);
    } else {
      return refuse("unknown option '" + std::string(argument) + "'");
    }
  }
  // Comes before the test for files, so `--help` alone is accepted.
  if (options.help) return options;
  if (options.files.empty()) return refuse("no FILE given");
  // Derived after the loop, when the levels are final. The walk gets the numbers and the reports
  // keep the written text, so the two lists must stay in the same order: reports index risks and
  // levels together.
  options.walk.levels = level_values(options.levels);
  // Checks the options as a set, now that none of them can change.
  const std::string walk_error = walk_options_error(options.walk);
  if (!walk_error.empty()) return refuse(walk_error);
  return options;
}
