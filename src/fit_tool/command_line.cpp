/*
 * Turns argv into FitToolOptions, or into a one-line refusal left in `error`. Each argument goes
 * first to read_tool_argument, which takes what it knows, records in `state` what must be checked
 * later, or refuses; whatever it leaves over is matched here against --json, --threads and
 * --forecast. Rules that span several arguments wait until the loop is over, so options may come
 * in either order. The help text stands beside the parser.
 */
#include "command_line.h"

#include <string_view>

#include "fit_tool/tool_arguments.h"
#include "whole_number.h"

// The limits 1024 and 100000 are typed out in this text, while the parser uses max_threads and
// max_horizon: a change of either constant has to be made here too.
const char fit_tool_usage[] =
    "usage: garch-fit [--columns] [--json] [--threads N] [--forecast H [--var P,...]]\n"
    "                 [--] FILE... | --help\n"
    "Fits GARCH(1,1) by maximum likelihood to each series: the benchmark's\n"
    "likelihood, its start the series' sample variance, evaluated by its kernel.\n"
    "Each FILE is one series, all its white-space separated numbers; with\n"
    "--columns, a panel: one line a date, the same count of fields on every line\n"
    "(between commas where a line has one, else white space; \"quoted\" as CSV),\n"
    "each column a series, an optional first line of column names and an\n"
    "optional first column of dates.  For each series it prints the estimates with\n"
    "robust standard errors, t and p values, s and the log-likelihood,\n"
    "persistence, long-run variance, half-life, the bounds the estimate lies on\n"
    "and how the fit stopped; --json prints one JSON object a line instead.\n"
    "--threads N fits N series at a time (1 to 1024; default: every core the\n"
    "process may use); the output is in input order and the same whatever N.\n"
    "--forecast H adds the variances of the next H values (1 to 100000) from the\n"
    "estimate, their sum, and the next value's value at risk and expected\n"
    "shortfall at each level P of --var (each in (0, 0.5]; default 0.01,0.05),\n"
    "Gaussian and by filtered historical simulation (the series' standardized\n"
    "residuals).  A series that cannot be read or fitted, or whose fit does not\n"
    "converge, gets one line on standard error.\n"
    "Status 0: every series fitted and converged; 1: not all; 2: bad arguments.\n";

std::optional<FitToolOptions> parse_command_line(int argc, const char* const* argv,
                                                 std::string& error) {
  FitToolOptions options;
  // Returns nullopt so that a refusal is a single return statement. `what` may be `error` itself,
  // as in refuse(error): the new string is built in full before it is assigned, so the old text is
  // still there to be read.
  const auto refuse = [&](const std::string& what) {
    error = "garch-fit: " + what + " (see --help)";
    return std::nullopt;
  };
  ToolArgumentsState state;
  for (int i = 1; i < argc; ++i) {
    const ToolArgument read = read_tool_argument(argc, argv, i, state, options, error);
    if (read == ToolArgument::refused) return refuse(error);
    if (read == ToolArgument::read) continue;
    const std::string_view argument = argv[i];
    if (argument == "--json") {
      options.json = true;
    } else if (argument == "--threads" || argument.substr(0, 10) == "--threads=") {
      // "--threads=" has 10 characters, so "--threads=8" gives the value "8" through substr(10);
      // the separate form takes the next argument and moves i past it.
      const bool joined = argument != "--threads";
      if (!joined && i + 1 == argc) return refuse("--threads needs a count");
      const std::string_view value = joined ? argument.substr(10) : std::string_view(argv[++i]);
      // A count of 0 stands for "not given", so a nonzero one here means an earlier --threads;
      // --forecast uses its 0 the same way.
      if (options.threads) return refuse("--threads given twice");
      const std::optional<int> count = whole_number(value, static_cast<int>(max_threads));
      if (!count)
        return refuse("bad count of threads '" + std::string(value) + "', not 1 to " +
                      std::to_string(max_threads));
      options.threads = static_cast<unsigned>(*count);
    } else if (argument == "--forecast") {
      if (i + 1 == argc) return refuse("--forecast needs a horizon");
      if (options.forecast) return refuse("--forecast given twice");
      const std::optional<int> horizon = whole_number(argv[++i], max_horizon);
      if (!horizon)
        return refuse("bad horizon '" + std::string(argv[i]) + "', not 1 to " +
                      std::to_string(max_horizon));
      options.forecast = *horizon;
    } else {
      return refuse("unknown option '" + std::string(argument) + "'");
    }
  }
  if (!options.help && options.files.empty()) return refuse("no FILE given");
  // Checked only here because --var may stand before --forecast on the command line.
  if (state.levels_given && !options.forecast) return refuse("--var needs --forecast");
  return options;
}
