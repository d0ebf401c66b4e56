#pragma once
// Reads a panel of series: one line a date, the same count of fields on every
// line, each column a series.  A UTF-8 byte-order mark at the file's start
// is skipped (byte offsets still count it).  A line holding a comma is split
// at its commas: a field is everything between two of them, white space
// around it trimmed (two commas with nothing else between them, or one at
// either end of a line, leave an empty field); any other line is split at
// its white space.  A field opening with a double quote is quoted as RFC 4180
// has it: up to the closing quote it may hold commas and white space (not a
// line break), "" in it is one quote, and the quotes are not its text, so
// "1.5" is a number.  Lines holding only white space are skipped.  The first
// line is the columns' names when none of its fields is a number.  A first
// column none of whose fields is a number (some not empty), beside others,
// is the lines' dates: labels, not a series.  Each field is judged as the
// series reader judges a token, within the same limits on a field's (its
// bytes in the file) and a run of white space's length.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Columns are counted as in the file, the dates' column too: where there are
// dates, column 0 is theirs and holds no numbers, and the series start at
// first_series_column().
struct Panel {
  std::vector<std::string> names;            // one a column, or none
  std::vector<std::string> dates;            // one a line of numbers, or none
  std::vector<std::vector<double>> columns;  // each column's numbers in line order
  // For each column, empty, or one line saying why it cannot be fitted: its
  // first field that is not a finite number (the column's numbers are then
  // dropped).
  std::vector<std::string> column_errors;
  std::size_t first_series_column() const { return dates.empty() ? 0 : 1; }
};

struct PanelRead {
  std::string error;  // empty, or one line saying why the file is no panel
  Panel panel;
};

// Reads at most max_lines lines of numbers; messages start with file_name.  A
// stream is read a block at a time (to its end, unless the reading fails).
PanelRead read_panel(std::FILE* stream, const std::string& file_name, std::size_t max_lines);
PanelRead read_panel(std::string_view input, const std::string& file_name,
                     std::size_t max_lines);

// The same in two steps: the file's shape is checked in one pass that keeps
// each column's fields as text, and each column is then converted on its
// own, so that columns can be converted on the threads that fit them.
struct ColumnText {
  std::string bytes;                   // the column's fields, one after another
  std::vector<std::size_t> ends;       // where each field ends in bytes
  std::vector<std::uint64_t> offsets;  // each field's byte offset in the file
};

struct PanelText {
  std::string file_name;
  std::vector<std::string> names;
  std::vector<std::string> dates;    // as Panel's; their column's text is then empty
  std::vector<std::uint64_t> lines;  // each line of numbers' line number
  std::vector<ColumnText> columns;
  std::size_t first_series_column() const { return dates.empty() ? 0 : 1; }
};

struct PanelTextRead {
  std::string error;  // as PanelRead's
  PanelText panel;
};

PanelTextRead read_panel_text(std::FILE* stream, const std::string& file_name,
                              std::size_t max_lines);
PanelTextRead read_panel_text(std::string_view input, const std::string& file_name,
                              std::size_t max_lines);

struct ColumnRead {
  std::vector<double> numbers;  // in line order, or none
  std::string error;            // as Panel::column_errors'
};

ColumnRead convert_column(const PanelText& panel, std::size_t column);

// "column 3", or "column 3 (name)" where the panel names it, the name as
// name_excerpt shows it, for the text output and messages;
// column counted from 0, name null for a column without one.
std::string column_label(std::size_t column, const std::string* name);
std::string column_label(const Panel& panel, std::size_t column);
