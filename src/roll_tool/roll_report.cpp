/*
 * Renders one walked series as an aligned table, as JSON lines or as CSV lines. Each format goes
 * through the walk's dates in order and builds its text in memory for the caller to write. The
 * table and the JSON end with the summary, which the CSV leaves out. Risks, violations and
 * backtests are matched to the levels by position, so these lists must have the same order. The
 * table's and the CSV's headers are built apart from their rows, and a column added to one has to
 * be added to the other.
 */
#include "roll_report.h"

#include <cstdio>

#include "fit_tool/json_text.h"
#include "fit_tool/name_excerpt.h"

namespace {

// snprintf cuts a text that does not fit to 47 characters and still ends it with a null. `format`
// must take exactly one double.
std::string figure(double value, const char* format = "%.6g") {
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Pads on the left and never cuts: right("ab", 4) gives two spaces and "ab", while a longer text
// keeps its length and pushes the rest of the row along.
std::string right(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// Signed counts are converted to std::size_t on the way in, so they must not be negative: -1 would
// print as a huge number.
std::string count(std::size_t n) { return std::to_string(n); }

// The series' name in the JSON and CSV: its column's name where the panel
// names it, else as messages name it.
std::string series_name(const SeriesLabel& label) {
  return label.named ? label.name : label_text(label);
}

// Dates count from 1 and the labels from 0, so t = 1 reads element 0; t must be at least 1. Null
// means no labels at all, or a list that ends before t, and callers must test for it. The pointer
// refers into the series' own list.
const std::string* date_label(const RollSeries& series, std::int32_t t) {
  if (!series.dates || static_cast<std::size_t>(t) > series.dates->size()) return nullptr;
  return &(*series.dates)[static_cast<std::size_t>(t) - 1];
}

const char* json_bool(bool value) { return value ? "true" : "false"; }

std::string json_ratio(const LikelihoodRatio& ratio) {
  return "{\"statistic\":" + json_number(ratio.statistic) +
         ",\"p_value\":" + json_number(ratio.p_value) + "}";
}

// Gives, for example, "a moving window of 1000 values, a refit every 5 dates, dates t = 1000 to
// 1500, horizon 1".
std::string describe_window(const WalkOptions& options, std::int32_t first, std::int32_t last) {
  std::string text = options.expanding
                         ? "an expanding window from y_1, at least " + count(options.window) + " values"
                         : "a moving window of " + count(options.window) + " values";
  text += options.refit_every == 1 ? ", a refit every date"
                                    : ", a refit every " + count(options.refit_every) + " dates";
  text += ", dates t = " + count(first) + " to " + count(last);
  text += ", horizon " + count(options.horizon);
  return text;
}

// "-" where the next value is unknown, "none" where it is known and breached neither value at
// risk, else "g", "f" or "gf" for the ways that were breached. The first test keeps `violations`
// from being read for a date that has no outcome.
std::string violation_marks(const WalkDate& date, std::size_t level) {
  if (!date.has_realised) return "-";
  const Violation& v = date.violations[level];
  if (!v.gaussian && !v.filtered) return "none";
  return std::string(v.gaussian ? "g" : "") + (v.filtered ? "f" : "");
}

// A CSV field: a number that reads back exactly, or empty where there is none.
std::string csv_number(double value) {
  // json_number's "null" is the sign that there is no number; a CSV field shows that by being
  // empty.
  const std::string text = json_number(value);
  return text == "null" ? "" : text;
}

// Quotes the field whatever it holds, so commas and line breaks stay inside it, and doubles each
// inner quote: a"b becomes "a""b".
std::string csv_text(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

// The walk must have at least one date, since the first line takes its range from front() and
// back().
std::string roll_text(const RollSeries& series) {
  const Walk& walk = series.walk;
  const WalkOptions& options = series.options;
  const std::size_t levels = series.levels.size();
  const bool dated = series.dates != nullptr;
  // Header and rows test this same flag, so the sum column is in both or in neither. The table
  // shows the first variance and the sum, not the steps between.
  const bool path = options.horizon > 1;
  std::string text = label_text(series.label) + ": " +
                     describe_window(options, walk.dates.front().t, walk.dates.back().t) + "\n";
  // The longest "%.6g" figure, such as -1.23457e-100, is 13 characters: it fits the column but
  // touches its neighbour.
  constexpr std::size_t w = 13;
  std::string header = right("t", 8) + (dated ? "  " + right("date", 12) : "") + "  refit" +
                       right("omega", w) + right("alpha", w) + right("beta", w) +
                       right("variance", w) + (path ? right("sum", w) : "") + right("realised", w);
  // Five columns a level, in the order in which the rows below append them.
  for (const RiskLevel& level : series.levels)
    header += right("var_g_" + level.text, w) + right("var_f_" + level.text, w) +
              right("es_g_" + level.text, w) + right("es_f_" + level.text, w) +
              right("viol_" + level.text, w);
  text += header + "\n";
  for (const WalkDate& date : walk.dates) {
    const std::string* label = date_label(series, date.t);
    // The refit marks are 7 characters wide, as "  refit" is in the header. A dated series with no
    // label for this t gets a blank cell, which keeps the later columns in place.
    std::string row = right(count(static_cast<std::size_t>(date.t)), 8) +
                      (dated ? "  " + right(label ? name_excerpt(*label) : "", 12) : "") +
                      (date.refit ? "    yes" : "      -") + right(figure(date.parameters.omega), w) +
                      right(figure(date.parameters.alpha), w) + right(figure(date.parameters.beta), w) +
                      right(figure(date.forecast.path.front()), w) +
                      (path ? right(figure(date.forecast.sum), w) : "") +
                      right(date.has_realised ? figure(date.realised) : "-", w);
    // `level` indexes the risks and, through violation_marks, the violations, so both need an
    // entry for each of series.levels.
    for (std::size_t level = 0; level < levels; ++level) {
      const LevelRisk& risk = date.risks[level];
      row += right(figure(risk.gaussian.value_at_risk), w) + right(figure(risk.filtered.value_at_risk), w) +
             right(figure(risk.gaussian.expected_shortfall), w) +
             right(figure(risk.filtered.expected_shortfall), w) + right(violation_marks(date, level), w);
    }
    text += row + "\n";
  }
  const WalkSummary& summary = walk.summary;
  // The second count is of the dates that the losses cover, which can be below the number of
  // dates: a date at the series' end has no next value to compare with.
  text += "  " + count(walk.dates.size()) + " dates, " + count(summary.loss.dates) +
          " with the next value; " + count(static_cast<std::size_t>(summary.refits)) + " refits, " +
          count(static_cast<std::size_t>(summary.not_converged)) + " not converged; " +
          figure(summary.seconds, "%.3f") + " s fitting\n";
  for (std::size_t level = 0; level < levels; ++level)
    for (const bool filtered : {false, true}) {
      // Two lines a level, Gaussian first. The flag picks the list and `level` the entry, so both
      // lists run parallel to series.levels.
      const CoverageBacktest& b = (filtered ? summary.filtered : summary.gaussian)[level];
      // A statistic of 2.5 with a p-value of 0.113846 prints as "2.5 (p 0.1138)".
      const auto ratio = [](const LikelihoodRatio& r) {
        return figure(r.statistic, "%.4g") + " (p " + figure(r.p_value, "%.4g") + ")";
      };
      text += "  at " + series.levels[level].text + (filtered ? " filtered: " : " gaussian: ") +
              count(b.violations) + " violations, " + figure(b.expected, "%.4g") +
              " expected; Kupiec " + ratio(b.kupiec) + ", independence " + ratio(b.independence) +
              ", conditional coverage " + ratio(b.conditional_coverage) + "\n";
    }
  text += "  losses of the variance forecast: QLIKE " + figure(summary.loss.qlike);
  // QLIKE takes the logarithm of y^2 / h, which has no finite value at zero. The note tells the
  // reader that the mean rests on fewer dates, and is absent when none were left out.
  if (summary.loss.zero_ratios)
    text += " (" + count(summary.loss.zero_ratios) + " dates of a zero ratio y^2 / h left out)";
  text += ", MSE " + figure(summary.loss.mse) + "\n\n";
  return text;
}

namespace {

// Returns an object still open: callers append their fields and the closing brace. A column of 0
// means that the series is not a panel's column, and the field is left out.
std::string series_fields(const RollSeries& series) {
  std::string text = "{\"series\":" + json_string(series_name(series.label));
  if (series.label.column) text += ",\"column\":" + count(series.label.column);
  return text;
}

}  // namespace

// Each line is a complete object that repeats the series' fields, so a reader can take lines
// singly or from several series mixed together.
std::string roll_json(const RollSeries& series) {
  const Walk& walk = series.walk;
  const std::vector<RiskLevel>& levels = series.levels;
  const std::string fields = series_fields(series);
  std::string text;
  for (const WalkDate& date : walk.dates) {
    std::string line = fields + ",\"t\":" + count(static_cast<std::size_t>(date.t));
    // Without a label the key is absent, not null.
    if (const std::string* label = date_label(series, date.t)) line += ",\"date\":" + json_string(*label);
    // The std::string is needed: a literal and the const char* from json_bool cannot be added.
    line += std::string(",\"refit\":") + json_bool(date.refit);
    line += ",\"omega\":" + json_number(date.parameters.omega) +
            ",\"alpha\":" + json_number(date.parameters.alpha) +
            ",\"beta\":" + json_number(date.parameters.beta) + ",\"s\":" + json_number(date.s);
    line += ",\"variance\":" + json_number(date.forecast.path.front());
    // The path repeats the first variance: a horizon of 3 writes "variance" as its first step and
    // "variance_path" with all three. A horizon of 1 has neither path nor sum.
    if (date.forecast.path.size() > 1) {
      line += ",\"variance_path\":[";
      for (std::size_t k = 0; k < date.forecast.path.size(); ++k)
        line += (k ? "," : "") + json_number(date.forecast.path[k]);
      line += "],\"variance_sum\":" + json_number(date.forecast.sum);
    }
    line += ",\"realised\":" + (date.has_realised ? json_number(date.realised) : "null");
    line += "," + json_tail_risks(levels, date.risks);
    // The outcome is null in both ways, not false, while the next value is unknown, so that a date
    // still open is not taken for one without a violation.
    line += ",\"violation\":" + json_by_level(levels, [&](std::size_t i) {
      if (!date.has_realised) return json_both_ways("null", "null");
      return json_both_ways(json_bool(date.violations[i].gaussian),
                            json_bool(date.violations[i].filtered));
    });
    text += line + "}\n";
  }
  // The summary comes last, after the lines of all its dates.
  return text + roll_summary_json(series);
}

// "summary":true tells this line from the dates' lines, which carry "t" instead. It ends with a
// newline like them, so it can be written alone or after them.
std::string roll_summary_json(const RollSeries& series) {
  const Walk& walk = series.walk;
  const std::vector<RiskLevel>& levels = series.levels;
  const WalkSummary& summary = walk.summary;
  // Takes a function from one backtest to JSON text and applies it, level by level, to the
  // Gaussian and the filtered backtest, so the fields below differ just in what they pick.
  const auto by_way = [&](auto value) {
    return json_by_level(levels, [&](std::size_t i) {
      return json_both_ways(value(summary.gaussian[i]), value(summary.filtered[i]));
    });
  };
  std::string text = series_fields(series) + ",\"summary\":true,\"dates\":" +
                     count(walk.dates.size()) + ",\"backtested\":" + count(summary.loss.dates) +
                     ",\"refits\":" + count(static_cast<std::size_t>(summary.refits)) +
                     ",\"not_converged\":" + count(static_cast<std::size_t>(summary.not_converged));
  text += ",\"violations\":" + by_way([](const CoverageBacktest& b) { return count(b.violations); });
  // One number a level, read from the Gaussian backtest, where the violations above are a pair.
  text += ",\"expected\":" + json_by_level(levels, [&](std::size_t i) {
    return json_number(summary.gaussian[i].expected);
  });
  text += ",\"kupiec\":" + by_way([](const CoverageBacktest& b) { return json_ratio(b.kupiec); });
  text += ",\"independence\":" +
          by_way([](const CoverageBacktest& b) { return json_ratio(b.independence); });
  text += ",\"conditional_coverage\":" +
          by_way([](const CoverageBacktest& b) { return json_ratio(b.conditional_coverage); });
  text += ",\"qlike\":" + json_number(summary.loss.qlike) +
          ",\"qlike_left_out\":" + count(summary.loss.zero_ratios) +
          ",\"mse\":" + json_number(summary.loss.mse);
  // A measured time, so this field can differ between runs on the same input.
  text += ",\"seconds\":" + json_number(summary.seconds) + "}\n";
  return text;
}

// Has to name the columns in the order in which roll_csv writes them. It depends on the options
// and levels alone, so one header serves all the series of a run.
std::string roll_csv_header(const WalkOptions& options, const std::vector<RiskLevel>& levels) {
  std::string text = "series,column,date,t,refit,omega,alpha,beta,s,variance";
  if (options.horizon > 1) {
    // Starts at 2 because "variance" is already the first step. A horizon of 3 adds variance_2,
    // variance_3 and variance_sum.
    for (int k = 2; k <= options.horizon; ++k) text += ",variance_" + std::to_string(k);
    text += ",variance_sum";
  }
  text += ",realised";
  // Six columns a level, named with the level as the user wrote it: 0.01 gives var_gaussian_0.01
  // and so on.
  for (const RiskLevel& level : levels)
    for (const char* field : {"var_gaussian_", "var_filtered_", "es_gaussian_", "es_filtered_",
                              "violation_gaussian_", "violation_filtered_"})
      text += "," + std::string(field) + level.text;
  return text + "\n";
}

// Writes the same number of fields for each date: whatever is missing leaves an empty field, never
// a dropped one, or the later values would slide under the wrong names.
std::string roll_csv(const RollSeries& series) {
  // The start of each line, built once. The column's field is empty for a series that is not a
  // panel's column.
  const std::string series_fields =
      csv_text(series_name(series.label)) + "," +
      (series.label.column ? count(series.label.column) : std::string()) + ",";
  std::string text;
  for (const WalkDate& date : series.walk.dates) {
    const std::string* label = date_label(series, date.t);
    std::string line = series_fields + (label ? csv_text(*label) : "") + "," +
                       count(static_cast<std::size_t>(date.t)) + (date.refit ? ",1," : ",0,") +
                       csv_number(date.parameters.omega) + "," + csv_number(date.parameters.alpha) +
                       "," + csv_number(date.parameters.beta) + "," + csv_number(date.s);
    // The path must hold exactly options.horizon variances to line up with the header, which
    // counts its columns from the horizon.
    for (const double h : date.forecast.path) line += "," + csv_number(h);
    if (date.forecast.path.size() > 1) line += "," + csv_number(date.forecast.sum);
    line += "," + (date.has_realised ? csv_number(date.realised) : "");
    for (std::size_t level = 0; level < date.risks.size(); ++level) {
      const LevelRisk& risk = date.risks[level];
      line += "," + csv_number(risk.gaussian.value_at_risk) + "," +
              csv_number(risk.filtered.value_at_risk) + "," +
              csv_number(risk.gaussian.expected_shortfall) + "," +
              csv_number(risk.filtered.expected_shortfall);
      // Without a next value both violation fields stay empty: the two commas match those written
      // with the marks, and `violations` is not read.
      if (date.has_realised)
        line += std::string(date.violations[level].gaussian ? ",1" : ",0") +
                (date.violations[level].filtered ? ",1" : ",0");
      else
        line += ",,";
    }
    text += line + "\n";
  }
  return text;
}
