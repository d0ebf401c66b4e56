#pragma once
// The arguments garch-fit and garch-roll read alike: FILE operands (every
// argument after "--" is one, and "-" is standard input), --help, --columns
// and --var P,... .
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fit_tool/risk_levels.h"

enum class ToolArgument { other, read, refused };

// Where the parse has got to in the arguments these read.
struct ToolArgumentsState {
  bool only_files = false;  // after "--"
  bool levels_given = false;
};

// Reads argv[i] (and --var's value, argv[++i]) into `options`' files, help,
// columns and levels if it is one of these arguments.  `refused` leaves
// `error` the reason, without the tool's name; `other` is an argument the
// tool reads itself.
template <class Options>
ToolArgument read_tool_argument(int argc, const char* const* argv, int& i,
                                ToolArgumentsState& state, Options& options, std::string& error) {
  const std::string_view argument = argv[i];
  if (state.only_files || argument.empty() || argument[0] != '-' || argument == "-") {
    options.files.emplace_back(argument);
  } else if (argument == "--") {
    state.only_files = true;
  } else if (argument == "--help") {
    options.help = true;
  } else if (argument == "--columns") {
    options.columns = true;
  } else if (argument == "--var") {
    if (i + 1 == argc) {
      error = "--var needs levels";
      return ToolArgument::refused;
    }
    if (state.levels_given) {
      error = "--var given twice";
      return ToolArgument::refused;
    }
    state.levels_given = true;
    std::optional<std::vector<RiskLevel>> levels = parse_risk_levels(argv[++i], error);
    if (!levels) return ToolArgument::refused;
    options.levels = std::move(*levels);
  } else {
    return ToolArgument::other;
  }
  return ToolArgument::read;
}
