#pragma once
// Reads a panel of series: one line a date, the same count of fields on every
// line, each column a series.  Fields are separated by white space or by a
// comma (white space around it is part of the separator; two commas with
// nothing between them, or one at either end of a line, leave an empty
// field).  Lines holding only white space are skipped.  The first line is
// the columns' names when none of its fields is a number (a name in double
// quotes loses them).  Each field is judged as the series reader judges a
// token, within the same limits on a token's and a run of white space's
// length.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct Panel {
  std::vector<std::string> names;            // one a column, or none
  std::vector<std::vector<double>> columns;  // each column's numbers in line order
  // For each column, empty, or one line saying why it cannot be fitted: its
  // first field that is not a finite number (the column's numbers are then
  // dropped).
  std::vector<std::string> column_errors;
};

struct PanelRead {
  std::string error;  // empty, or one line saying why the file is no panel
  Panel panel;
};

// Reads at most max_lines lines of numbers; messages start with file_name.
PanelRead read_panel(std::FILE* stream, const std::string& file_name, std::size_t max_lines);
PanelRead read_panel(std::string_view input, const std::string& file_name,
                     std::size_t max_lines);

// "column 3", or "column 3 (name)" where the panel names it, for messages;
// column counted from 0, name null for a column without one.
std::string column_label(std::size_t column, const std::string* name);
std::string column_label(const Panel& panel, std::size_t column);
