#pragma once
// The levels of the value at risk that the forecasting tools take (--var),
// each kept as it was written, which names it in the JSON output.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forecast/tail_risk.h"

struct RiskLevel {
  std::string text;  // as written, such as "0.01"
  double value = 0.0;
};

// 0.01 and 0.05.
std::vector<RiskLevel> default_risk_levels();

// Comma-separated decimals, each in (0, 0.5] and none twice; or nothing with
// `error` set to what is wrong.
std::optional<std::vector<RiskLevel>> parse_risk_levels(std::string_view text, std::string& error);

std::vector<double> level_values(const std::vector<RiskLevel>& levels);

// {"0.01":<value of level 0>,...}, value(i) the JSON of level i.
template <class Value>
std::string json_by_level(const std::vector<RiskLevel>& levels, Value value);

// {"gaussian":<g>,"filtered":<f>}.
std::string json_both_ways(const std::string& gaussian, const std::string& filtered);

// The value at risk and expected shortfall by level, both ways:
// "var":{...},"es":{...} (no braces around the two).
std::string json_tail_risks(const std::vector<RiskLevel>& levels,
                            const std::vector<LevelRisk>& risks);

#include "fit_tool/json_text.h"

template <class Value>
std::string json_by_level(const std::vector<RiskLevel>& levels, Value value) {
  std::string text = "{";
  for (std::size_t i = 0; i < levels.size(); ++i)
    text += (i ? "," : "") + json_string(levels[i].text) + ":" + value(i);
  return text + "}";
}
