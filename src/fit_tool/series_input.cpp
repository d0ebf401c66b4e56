/*
 * Turns a path into series sources and later fills in their numbers. add_series_sources comes
 * first: it leaves a plain file as a path to read, reads standard input at once, and splits a
 * panel into one source a column, all sharing the panel's text. read_numbers then does the work
 * left for one source. Failures travel in the source's `error`, so one bad input does not stop the
 * others.
 */
#include "series_input.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "series_reader.h"

namespace {

// A series has at most this many values (its count is 32-bit).
constexpr std::size_t max_values = std::numeric_limits<std::int32_t>::max();

// The stream of `path` (standard input for "-"), or null with the line that
// says why in `error`.
std::FILE* open_input(const std::string& path, const std::string& name, std::string& error) {
  if (path == "-") return stdin;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) error = name + ": cannot open: " + std::strerror(errno);
  return file;
}

void close_input(std::FILE* file) {
  // Standard input was not opened here, so it stays open.
  if (file != stdin) std::fclose(file);
}

// Every number of the series file `path` into the source, or why not.
void read_series_input(const std::string& path, const std::string& name, SeriesSource& source) {
  std::FILE* file = open_input(path, name, source.error);
  if (!file) return;
  const SeriesRead read = read_all_series(file, source.series, max_values);
  if (read.status != SeriesRead::Status::complete)
    source.error = describe_all_failure(read, name.c_str(), max_values);
  close_input(file);
}

}  // namespace

void add_series_sources(const std::string& path, bool columns,
                        std::vector<SeriesSource>& sources) {
  const bool standard_input = path == "-";
  const std::string name = standard_input ? "standard input" : path;
  if (!columns) {
    SeriesSource source{{name}};
    if (standard_input)
      read_series_input(path, name, source);  // here, once
    else
      source.path = path;
    sources.push_back(std::move(source));
    return;
  }
  std::string error;
  std::FILE* file = open_input(path, name, error);
  if (!file) {
    // A failed file still gives one source, so its error is reported in its place in the input
    // order.
    sources.push_back({{name}, {}, error});
    return;
  }
  PanelTextRead read = read_panel_text(file, name, max_values);
  close_input(file);
  if (!read.error.empty()) {
    sources.push_back({{name}, {}, read.error});
    return;
  }
  const auto panel = std::make_shared<PanelText>(std::move(read.panel));
  const std::size_t first_column = panel->first_series_column();
  // A copy, because read_numbers lets go of the panel while the dates are still wanted.
  std::shared_ptr<const std::vector<std::string>> dates;  // the sources', apart from the text
  if (!panel->dates.empty())
    dates = std::make_shared<const std::vector<std::string>>(panel->dates);
  for (std::size_t column = first_column; column < panel->columns.size(); ++column) {
    const bool named = column < panel->names.size();
    // The label counts columns from 1: with dates in column 0, the first series is labelled 2.
    SeriesSource source{{name, column + 1, named, named ? panel->names[column] : ""}};
    source.panel = panel;
    source.column = column;
    source.dates = dates;
    sources.push_back(std::move(source));
  }
}

// A source with neither path nor panel, such as standard input or a failed one, is left as it is.
void read_numbers(SeriesSource& source) {
  if (!source.path.empty()) {
    read_series_input(source.path, source.path, source);
  } else if (source.panel) {
    ColumnRead read = convert_column(*source.panel, source.column);
    // Changes only this column's element, never the vector's size, so other threads can convert
    // their own columns meanwhile. The panel itself goes with the last source that holds it.
    source.panel->columns[source.column] = {};
    source.panel.reset();
    source.series = std::move(read.numbers);
    source.error = std::move(read.error);
  }
}
