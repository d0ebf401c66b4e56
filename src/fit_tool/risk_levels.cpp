/*
 * Parses a comma-separated list of levels and writes results keyed by level as JSON fragments.
 * Each level keeps its text beside its value: the value is what is checked, compared and handed on
 * for computing, while the text becomes the JSON key.
 */
#include "risk_levels.h"

#include <algorithm>
#include <cstdlib>

std::vector<RiskLevel> default_risk_levels() { return {{"0.01", 0.01}, {"0.05", 0.05}}; }

std::optional<std::vector<RiskLevel>> parse_risk_levels(std::string_view text,
                                                        std::string& error) {
  std::vector<RiskLevel> levels;
  std::size_t begin = 0;
  for (;;) {
    // At the last field find gives npos, which min turns into the text's size; that ends the loop
    // below. "0.01,0.05" gives ends 4 and 9. A trailing comma leaves an empty last field, which is
    // refused.
    const std::size_t end = std::min(text.find(',', begin), text.size());
    const std::string field(text.substr(begin, end - begin));
    // strtod alone would take leading white space, a sign, "inf" or "nan".
    const bool decimal = !field.empty() && (field[0] == '.' || (field[0] >= '0' && field[0] <= '9'));
    char* stop = nullptr;
    const double value = decimal ? std::strtod(field.c_str(), &stop) : 0.0;
    // `stop` is set only when strtod ran, so `decimal` has to be tested first.
    if (!decimal || *stop != '\0' || !(value > 0.0 && value <= 0.5)) {
      error = "bad level '" + field + "', not a number in (0, 0.5]";
      return std::nullopt;
    }
    // Compared by value, so "0.05" and "0.050" count as the same level.
    for (const RiskLevel& level : levels)
      if (level.value == value) {
        error = "level '" + field + "' given twice";
        return std::nullopt;
      }
    levels.push_back({field, value});
    if (end == text.size()) return levels;
    begin = end + 1;
  }
}

std::vector<double> level_values(const std::vector<RiskLevel>& levels) {
  std::vector<double> values;
  for (const RiskLevel& level : levels) values.push_back(level.value);
  return values;
}

std::string json_both_ways(const std::string& gaussian, const std::string& filtered) {
  return "{\"gaussian\":" + gaussian + ",\"filtered\":" + filtered + "}";
}

// risks[i] belongs to levels[i], so `risks` needs an entry for every level.
std::string json_tail_risks(const std::vector<RiskLevel>& levels,
                            const std::vector<LevelRisk>& risks) {
  const auto way = [&](double TailRisk::*member) {
    return json_by_level(levels, [&](std::size_t i) {
      return json_both_ways(json_number(risks[i].gaussian.*member),
                            json_number(risks[i].filtered.*member));
    });
  };
  return "\"var\":" + way(&TailRisk::value_at_risk) + ",\"es\":" + way(&TailRisk::expected_shortfall);
}
