/*
 * Turns a table of text into columns of doubles in two stages. PanelParser consumes a byte source
 * line by line, holds each line to the first one's field count, and appends the fields' text to
 * their columns together with line numbers and byte offsets. convert_column later turns one
 * column's text into numbers and uses those positions in its message. An error of shape discards
 * the whole panel, whereas a field that does not convert costs its own column alone.
 */
#include "panel_reader.h"

#include <cstdint>
#include <cstring>

#include "byte_source.h"
#include "number_token.h"
#include "series_reader.h"

namespace {

std::string where(const std::string& file_name, std::uint64_t line, std::uint64_t offset,
                  const std::string& what) {
  return file_name + ": line " + std::to_string(line) + ": " + what + " (at byte " +
         std::to_string(offset) + ")";
}

// offset is the field's first byte or, for an empty field, the point where the parser noticed that
// it was missing.
struct Field {
  std::string text;  // empty for an empty field
  std::uint64_t offset = 0;
};

// The fields of one line as the reader takes them apart, or why it stopped.
class PanelParser {
 public:
  PanelParser(const std::string& file_name, std::size_t max_lines) : max_lines_(max_lines) {
    result_.panel.file_name = file_name;
  }

  // Good for one call per parser: it moves result_ out and does not reset the counters.
  template <class Source>
  PanelTextRead read(Source& source) {
    while (result_.error.empty()) {
      const bool more = read_line(source);
      if (!result_.error.empty()) break;
      // Checked before take_line, so that a line cut short by a read error is not stored as a
      // complete one.
      if (source.failed()) {
        result_.error = file_name() + ": cannot read: " + std::strerror(source.error_number());
        break;
      }
      // A last line without a line break makes read_line return false yet still has fields, so it
      // is taken before the loop ends. A blank line has none and is skipped.
      if (!fields_.empty()) take_line();
      if (!more) break;
    }
    if (result_.error.empty() && lines_of_numbers_ == 0)
      result_.error = file_name() + ": holds no numbers";
    // The message already holds its own copy of the file name, so the panel that supplied it can
    // go.
    if (!result_.error.empty()) result_.panel = {};
    return std::move(result_);
  }

 private:
  // Reads the bytes of one line into fields_; false at the input's end.
  template <class Source>
  bool read_line(Source& source) {
    fields_.clear();
    line_ = next_line_;
    line_offset_ = offset_;
    bool after_comma = false;  // a comma was read and no field after it yet
    std::string* token = nullptr;  // the field being read, if a token is
    bool quoted = false;           // inside a field's double quotes
    int c;
    while ((c = source.next()) != EOF) {
      const std::uint64_t at = offset_++;
      // A double quote in a field opens or closes a quotation, inside which
      // white space (but for a line break) and commas are the field's own.
      if (c == '"' && token) quoted = !quoted;
      if (is_space(c) && (!quoted || c == '\n')) {
        token = nullptr;
        // The count is a member because the run outlives this call: blank lines add to it, and
        // only a byte that is not separating white space resets it. The start is noted for the
        // message.
        if (space_bytes_++ == 0) {
          space_offset_ = at;
          space_line_ = next_line_;
        }
        if (space_bytes_ > max_run_bytes) {
          fail(space_line_, space_offset_,
               "more than " + std::to_string(max_run_bytes) + " bytes of white space");
          return false;
        }
        if (c == '\n') {
          ++next_line_;
          break;
        }
        continue;
      }
      space_bytes_ = 0;
      if (c == ',' && !quoted) {
        token = nullptr;
        // A field is missing before this comma if the line has none yet or the last separator was
        // also a comma: "a,,b" gives "a", "", "b", and ",a" gives "", "a".
        if (fields_.empty() || after_comma) fields_.push_back({"", at});
        after_comma = true;
        continue;
      }
      if (!token) {
        fields_.push_back({"", at});
        // The pointer into fields_ stays usable because token is null whenever the loop adds
        // another field, which could move the elements.
        token = &fields_.back().text;
        after_comma = false;
        // An opening quote is handled here, since the toggle above needs a token. The quote itself
        // stays in the text.
        quoted = c == '"';
      }
      *token += static_cast<char>(c);
      if (token->size() > max_run_bytes) {
        const Field& field = fields_.back();
        fail(line_, field.offset,
             "column " + std::to_string(fields_.size()) + " is longer than " +
                 std::to_string(max_run_bytes) + " bytes: \"" + token_excerpt(field.text) + "\"");
        return false;
      }
    }
    // A comma at the end leaves one more empty field: "a," has two fields, and so has "," alone.
    if (after_comma) fields_.push_back({"", offset_});
    return c != EOF;
  }

  void take_line() {
    PanelText& panel = result_.panel;
    // Lines count from 1, so 0 means that no line with fields has been seen. The first one fixes
    // the number of columns, whether it holds names or numbers.
    if (first_line_ == 0) {
      first_line_ = line_;
      panel.columns.resize(fields_.size());
      if (is_names_line()) {
        for (Field& field : fields_) panel.names.push_back(unquoted(std::move(field.text)));
        return;
      }
    } else if (fields_.size() != panel.columns.size()) {
      fail(line_, line_offset_,
           std::to_string(fields_.size()) + (fields_.size() == 1 ? " column" : " columns") +
               " where line " + std::to_string(first_line_) + " has " +
               std::to_string(panel.columns.size()));
      return;
    }
    // Counted before storing: with max_lines 2, the third line of numbers is the error. A names
    // line has returned above and does not count.
    if (++lines_of_numbers_ > max_lines_) {
      fail(line_, line_offset_, "more than " + std::to_string(max_lines_) + " lines of numbers");
      return;
    }
    panel.lines.push_back(line_);
    for (std::size_t column = 0; column < fields_.size(); ++column) {
      ColumnText& text = panel.columns[column];
      // Fields are joined without a separator, and ends marks the cuts: "1.5" then "20" gives
      // bytes "1.520" and ends 3, 5.
      text.bytes += fields_[column].text;
      text.ends.push_back(text.bytes.size());
      text.offsets.push_back(fields_[column].offset);
    }
  }

  // No field converts to a number, finite or not, and one is not empty.
  bool is_names_line() const {
    bool any_text = false;
    for (const Field& field : fields_) {
      double value;
      if (!field.text.empty() && read_token(field.text, value) != TokenReading::not_number)
        return false;
      any_text = any_text || !field.text.empty();
    }
    // A line of commas alone is thus no names line; it is stored as numbers, and its empty fields
    // become column errors.
    return any_text;
  }

  static std::string unquoted(std::string name) {
    // The size check keeps a lone quote from serving as both the opening and the closing one.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
      return name.substr(1, name.size() - 2);
    return name;
  }

  const std::string& file_name() const { return result_.panel.file_name; }

  // Setting the error is also what ends the loop in read.
  void fail(std::uint64_t line, std::uint64_t offset, const std::string& what) {
    result_.error = where(file_name(), line, offset, what);
  }

  const std::size_t max_lines_;
  PanelTextRead result_;
  std::vector<Field> fields_;
  std::uint64_t offset_ = 0;  // bytes consumed so far
  std::uint64_t next_line_ = 1;
  std::uint64_t line_ = 1;    // the line being read, and where it starts
  std::uint64_t line_offset_ = 0;
  // The run of white space being passed, across line breaks.
  std::uint64_t space_bytes_ = 0;
  std::uint64_t space_offset_ = 0;
  std::uint64_t space_line_ = 1;
  std::uint64_t first_line_ = 0;  // the first line with fields, once read
  std::size_t lines_of_numbers_ = 0;
};

}  // namespace

PanelTextRead read_panel_text(std::FILE* stream, const std::string& file_name,
                              std::size_t max_lines) {
  WholeStreamSource source(stream);
  return PanelParser(file_name, max_lines).read(source);
}

PanelTextRead read_panel_text(std::string_view input, const std::string& file_name,
                              std::size_t max_lines) {
  BufferSource source(input);
  return PanelParser(file_name, max_lines).read(source);
}

ColumnRead convert_column(const PanelText& panel, std::size_t column) {
  const ColumnText& text = panel.columns[column];
  ColumnRead read;
  read.numbers.reserve(text.ends.size());
  std::string field;
  // Each field starts where the one before ended: with ends 3, 5 the fields are bytes 0 to 3 and 3
  // to 5. The step reads ends[i] before advancing i.
  for (std::size_t i = 0, start = 0; i < text.ends.size(); start = text.ends[i++]) {
    field.assign(text.bytes, start, text.ends[i] - start);
    double value;
    // An empty field is settled here without calling read_token; the message below tells it apart
    // by field.empty().
    const TokenReading reading = field.empty() ? TokenReading::not_number : read_token(field, value);
    if (reading == TokenReading::number) {
      read.numbers.push_back(value);
      continue;
    }
    const std::string what =
        field.empty() ? " is empty"
        : reading == TokenReading::not_finite
            ? " is not finite: \"" + token_excerpt(field) + "\""
            : " is not a number: \"" + token_excerpt(field) + "\"";
    // names is empty when the panel had no names line, and the label then gives the number alone.
    const std::string* name = column < panel.names.size() ? &panel.names[column] : nullptr;
    read.error = where(panel.file_name, panel.lines[i], text.offsets[i],
                       column_label(column, name) + what);
    // The first bad field ends the column, so a caller gets all its numbers or none.
    read.numbers = {};
    break;
  }
  return read;
}

namespace {

PanelRead converted(PanelTextRead read) {
  PanelRead result{std::move(read.error), {}};
  if (!result.error.empty()) return result;
  Panel& panel = result.panel;
  // A column that fails does not stop the others. Both vectors grow together, so a column's
  // numbers and its error share an index.
  for (std::size_t column = 0; column < read.panel.columns.size(); ++column) {
    ColumnRead column_read = convert_column(read.panel, column);
    panel.columns.push_back(std::move(column_read.numbers));
    panel.column_errors.push_back(std::move(column_read.error));
  }
  panel.names = std::move(read.panel.names);
  return result;
}

}  // namespace

PanelRead read_panel(std::FILE* stream, const std::string& file_name, std::size_t max_lines) {
  return converted(read_panel_text(stream, file_name, max_lines));
}

PanelRead read_panel(std::string_view input, const std::string& file_name,
                     std::size_t max_lines) {
  return converted(read_panel_text(input, file_name, max_lines));
}

std::string column_label(std::size_t column, const std::string* name) {
  std::string label = "column " + std::to_string(column + 1);
  if (name) label += " (" + token_excerpt(*name) + ")";
  return label;
}

std::string column_label(const Panel& panel, std::size_t column) {
  return column_label(column, column < panel.names.size() ? &panel.names[column] : nullptr);
}
