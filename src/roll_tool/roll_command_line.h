#pragma once
// garch-roll's command line.
#include <optional>
#include <string>
#include <vector>

#include "fit_tool/risk_levels.h"
#include "forecast/walk_forward.h"

extern const char roll_tool_usage[];

enum class RollFormat { text, json, csv };

struct RollToolOptions {
  bool help = false;
  bool columns = false;  // each file is a panel
  RollFormat format = RollFormat::text;
  unsigned threads = 0;  // 0: every usable core
  WalkOptions walk;      // its levels those of `levels`
  std::vector<RiskLevel> levels = default_risk_levels();
  std::vector<std::string> files;
};

// The options, or nothing with `error` set to the one line that refuses them.
std::optional<RollToolOptions> parse_roll_command_line(int argc, const char* const* argv,
                                                       std::string& error);
