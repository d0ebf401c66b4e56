#pragma once
// The series the tools take: each FILE one series, or with --columns each
// column of a panel, standard input for "-".  A series file is read, and a
// panel's column converted, by read_numbers on the thread that uses it;
// standard input and a panel's shape are read when the sources are made.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "fit_tool/fit_report.h"
#include "fit_tool/panel_reader.h"

struct SeriesSource {
  SeriesLabel label;
  std::vector<double> series;
  std::string error;                  // one line saying why there is no series
  std::string path;                   // a series file not yet read
  std::shared_ptr<PanelText> panel;   // a panel whose column `column` is not yet converted
  std::size_t column = 0;
  // A panel's dates, one a line of numbers (the value y_t's at t - 1), or null.
  std::shared_ptr<const std::vector<std::string>> dates;
};

// Appends the series of `path`: one, or a panel's columns (with `columns`),
// the column of dates not among them.
void add_series_sources(const std::string& path, bool columns, std::vector<SeriesSource>& sources);

// Reads the source's numbers where they are not yet read.  Each source
// converts only its own column, and then drops its text.
void read_numbers(SeriesSource& source);
