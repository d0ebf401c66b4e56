#pragma once
// garch-fit's command line.
#include <optional>
#include <string>
#include <vector>

#include "fit_tool/risk_levels.h"

extern const char fit_tool_usage[];

struct FitToolOptions {
  bool help = false;
  bool columns = false;  // each file is a panel
  bool json = false;
  unsigned threads = 0;  // 0: every usable core
  int forecast = 0;      // --forecast H: the next H variances after each fit; 0: none
  std::vector<RiskLevel> levels = default_risk_levels();  // --var
  std::vector<std::string> files;
};

inline constexpr unsigned max_threads = 1024;
inline constexpr int max_horizon = 100000;

// The options, or nothing with `error` set to the one line that refuses them.
std::optional<FitToolOptions> parse_command_line(int argc, const char* const* argv,
                                                 std::string& error);
