#pragma once
// What garch-roll writes about one walked series: its dates and its
// summary, as a table for people, JSON lines or CSV lines.
#include <string>
#include <vector>

#include "fit_tool/fit_report.h"
#include "fit_tool/risk_levels.h"
#include "forecast/walk_forward.h"

struct RollSeries {
  const SeriesLabel& label;
  const WalkOptions& options;
  const std::vector<RiskLevel>& levels;  // as written, one for each of options.levels
  const Walk& walk;
  const std::vector<std::string>* dates = nullptr;  // a label for each y_t, or none
};

// A line that says what the walk is, the table's header, a row a date, the
// summary, and a blank line.
std::string roll_text(const RollSeries& series);

// One JSON object a line: each date's, then the summary's.
std::string roll_json(const RollSeries& series);

// The summary's line alone.
std::string roll_summary_json(const RollSeries& series);

// The CSV's header line, and one line a date.
std::string roll_csv_header(const WalkOptions& options, const std::vector<RiskLevel>& levels);
std::string roll_csv(const RollSeries& series);
