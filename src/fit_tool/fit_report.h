#pragma once
// What garch-fit writes about one fitted series: a block for people, or one
// line of JSON.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fit/garch_fit.h"

// Which series: a file, or a panel's column (1-based) with its name if any.
struct SeriesLabel {
  std::string file;
  std::size_t column = 0;  // 0: the whole file is the series
  bool named = false;
  std::string name;
};

// The stop as the JSON names it: "converged", "iteration_limit", ...
const char* fit_stop_name(FitStop stop);

// "x.dat", or "x.csv: column 2", or "x.csv: column 2 (name)", for messages.
std::string label_text(const SeriesLabel& label);

// The estimates with their robust standard errors, t and two-sided normal p
// values; s and the log-likelihood; persistence, long-run variance and
// half-life; the bounds the estimate lies on and why a standard error is
// missing; how the fit stopped; then `more` (lines that end in '\n').  Lines
// end in '\n'; a blank line ends it.
std::string text_report(const SeriesLabel& label, std::int32_t n, const FitResult& fit,
                        const std::string& more = {});

// One JSON object on one line (ending in '\n'); `seconds` is the fit's time;
// `more_fields` (",\"key\":value..." or empty) last.
std::string json_report(const SeriesLabel& label, std::int32_t n, const FitResult& fit,
                        double seconds, const std::string& more_fields = {});

// What garch-fit writes for one series that was read: its report (text or
// JSON, with `more`: text_report's lines or json_report's fields) for
// standard output, empty where the fit refused the data; and a line for
// standard error, empty where the fit converged.  A fit that stopped with an
// estimate but without converging gets both.
struct SeriesOutput {
  std::string report;
  std::string complaint;
};
SeriesOutput series_output(const SeriesLabel& label, std::int32_t n, const FitResult& fit,
                           bool json, double seconds, const std::string& more = {});
