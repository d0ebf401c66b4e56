#include "panel_reader.h"

#include <cstdint>
#include <cstring>

#include "byte_source.h"
#include "fit_tool/name_excerpt.h"
#include "number_token.h"
#include "series_reader.h"

namespace {

std::string where(const std::string& file_name, std::uint64_t line, std::uint64_t offset,
                  const std::string& what) {
  return file_name + ": line " + std::to_string(line) + ": " + what + " (at byte " +
         std::to_string(offset) + ")";
}

struct Field {
  std::string_view text;     // quotes taken off; empty for an empty field
  std::uint64_t offset = 0;  // its first byte after white space, in the file
  std::size_t size = 0;      // its bytes in the file, white space around it aside
};

// One field of `line` from `at`, past white space, up to the separator: with
// `by_commas`, the next comma outside quotes (white space before it trimmed),
// otherwise the next white space outside quotes.  A field that opens with a
// double quote is quoted up to the quote that closes it, "" inside being one
// quote (RFC 4180); a quote anywhere else is the field's own, as are the
// bytes after a closing quote.  Leaves `at` on the separator, or at the
// line's end.  An unquoted field's text is a view of the line; a quoted
// one's is written to `unquoted`, which must have room for the whole line
// (so that the views of it stay valid).
void split_field(std::string_view line, std::size_t& at, bool by_commas, std::string& unquoted,
                 Field& field) {
  const auto is_separator = [by_commas](char c) {
    return by_commas ? c == ',' : is_space(static_cast<unsigned char>(c));
  };
  const std::size_t start = at;
  std::size_t end = at;  // one past the field's last byte that is not white space
  if (at == line.size() || line[at] != '"') {
    if (by_commas) {
      // To the comma, then back over the white space before it.
      const auto* comma = static_cast<const char*>(
          std::memchr(line.data() + at, ',', line.size() - at));
      at = comma ? static_cast<std::size_t>(comma - line.data()) : line.size();
      for (end = at; end > start && is_space(static_cast<unsigned char>(line[end - 1]));) --end;
    } else {
      while (at < line.size() && !is_space(static_cast<unsigned char>(line[at]))) ++at;
      end = at;
    }
    field.text = line.substr(start, end - start);
    field.size = end - start;
    return;
  }
  const std::size_t first = unquoted.size();
  for (++at; at < line.size(); ++at) {
    if (line[at] == '"') {
      if (at + 1 == line.size() || line[at + 1] != '"') {
        ++at;
        break;
      }
      ++at;
    }
    unquoted += line[at];
  }
  std::size_t kept = unquoted.size();  // without white space after the last byte
  end = at;
  for (; at < line.size() && !is_separator(line[at]); ++at) {
    unquoted += line[at];
    if (!is_space(static_cast<unsigned char>(line[at]))) {
      kept = unquoted.size();
      end = at + 1;
    }
  }
  unquoted.resize(kept);
  field.text = std::string_view(unquoted).substr(first);
  field.size = end - start;
}

// The fields of a line, without its line break, whose first byte is at
// `offset` in the file.  A line holding a comma outside quotes is split at
// its commas (two commas with nothing but white space between them, or one
// at either end, leave an empty field), any other at its white space.
void split_line(std::string_view line, std::uint64_t offset, std::string& unquoted,
                std::vector<Field>& fields) {
  const auto skip_space = [&](std::size_t& at) {
    while (at < line.size() && is_space(static_cast<unsigned char>(line[at]))) ++at;
  };
  fields.clear();
  unquoted.clear();
  unquoted.reserve(line.size());
  std::size_t at = 0;
  for (;;) {
    skip_space(at);
    Field& field = fields.emplace_back();
    field.offset = offset + at;
    split_field(line, at, true, unquoted, field);
    if (at == line.size()) break;
    ++at;  // the comma
  }
  if (fields.size() > 1) return;
  fields.clear();
  unquoted.clear();
  for (at = 0;;) {
    skip_space(at);
    if (at == line.size()) break;
    Field& field = fields.emplace_back();
    field.offset = offset + at;
    split_field(line, at, false, unquoted, field);
  }
}

// The fields of one line as the reader takes them apart, or why it stopped.
class PanelParser {
 public:
  PanelParser(const std::string& file_name, std::size_t max_lines) : max_lines_(max_lines) {
    result_.panel.file_name = file_name;
  }

  template <class Source>
  PanelTextRead read(Source& source) {
    if (source.skip(utf8_byte_order_mark)) offset_ = utf8_byte_order_mark.size();
    while (result_.error.empty()) {
      const bool more = read_line(source);
      if (!result_.error.empty()) break;
      if (source.failed()) {
        result_.error = file_name() + ": cannot read: " + std::strerror(source.error_number());
        break;
      }
      if (!fields_.empty()) take_line();
      if (!more) break;
    }
    if (result_.error.empty() && lines_of_numbers_ == 0)
      result_.error = file_name() + ": holds no numbers";
    if (!result_.error.empty()) {
      result_.panel = {};
      return std::move(result_);
    }
    take_dates();
    return std::move(result_);
  }

 private:
  // Reads the bytes of one line into fields_; false at the input's end.
  // The bytes are taken a block at a time, each judged against the limits
  // on runs (so that an input without end is read in bounded memory).
  template <class Source>
  bool read_line(Source& source) {
    line_bytes_.clear();
    line_ = next_line_;
    line_offset_ = offset_;
    std::size_t run = 0;  // bytes since the last white space
    for (std::string_view block; !(block = source.peek()).empty();) {
      const auto* line_break =
          static_cast<const char*>(std::memchr(block.data(), '\n', block.size()));
      const std::size_t taken = line_break ? line_break - block.data() + 1 : block.size();
      if (!within_limits(block.substr(0, taken), run)) return false;
      source.take(taken);
      offset_ += taken;
      line_bytes_.append(block.data(), line_break ? taken - 1 : taken);
      if (line_break) {
        ++next_line_;
        split();
        return true;
      }
    }
    split();
    return false;
  }

  // Whether the bytes, read next, keep every run within the limits; if so,
  // moves the runs past them.  Where no run can reach a limit in them, only
  // their ends are looked at.
  bool within_limits(std::string_view bytes, std::size_t& run) {
    if (space_bytes_ + bytes.size() > max_run_bytes || run + bytes.size() > max_run_bytes)
      return judge_runs(bytes, run);
    const auto space = [&](std::size_t i) { return is_space(static_cast<unsigned char>(bytes[i])); };
    std::size_t trailing = 0;  // white space at the end
    while (trailing < bytes.size() && space(bytes.size() - 1 - trailing)) ++trailing;
    if (trailing == bytes.size()) {
      if (space_bytes_ == 0) {
        space_offset_ = offset_;
        space_line_ = next_line_;
      }
      space_bytes_ += trailing;
      run = 0;
    } else if (trailing > 0) {
      space_bytes_ = trailing;
      space_offset_ = offset_ + bytes.size() - trailing;
      space_line_ = next_line_;
      run = 0;
    } else {
      space_bytes_ = 0;
      std::size_t last = bytes.size();  // bytes after the last white space
      while (last > 0 && !space(last - 1)) --last;
      run = last == 0 ? run + bytes.size() : bytes.size() - last;
    }
    return true;
  }

  // The same byte by byte; at the first byte beyond a limit, fails.
  bool judge_runs(std::string_view bytes, std::size_t& run) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (is_space(static_cast<unsigned char>(bytes[i]))) {
        run = 0;
        if (space_bytes_++ == 0) {
          space_offset_ = offset_ + i;
          space_line_ = next_line_;
        }
        if (space_bytes_ > max_run_bytes) {
          fail(space_line_, space_offset_,
               "more than " + std::to_string(max_run_bytes) + " bytes of white space");
          return false;
        }
      } else {
        space_bytes_ = 0;
        if (++run > max_run_bytes) {  // the field it is in is too long
          line_bytes_.append(bytes.data(), i + 1);
          split();
          return false;
        }
      }
    }
    return true;
  }

  // The line's fields, or the first that is too long.
  void split() {
    split_line(line_bytes_, line_offset_, unquoted_, fields_);
    check_field_sizes();
  }

  void check_field_sizes() {
    for (std::size_t column = 0; column < fields_.size(); ++column) {
      const Field& field = fields_[column];
      if (field.size > max_run_bytes) {
        fail(line_, field.offset,
             "column " + std::to_string(column + 1) + " is longer than " +
                 std::to_string(max_run_bytes) + " bytes: \"" + token_excerpt(std::string(field.text)) +
                 "\"");
        return;
      }
    }
  }

  void take_line() {
    PanelText& panel = result_.panel;
    if (first_line_ == 0) {
      first_line_ = line_;
      panel.columns.resize(fields_.size());
      if (is_names_line()) {
        for (const Field& field : fields_) panel.names.emplace_back(field.text);
        return;
      }
    } else if (fields_.size() != panel.columns.size()) {
      fail(line_, line_offset_,
           std::to_string(fields_.size()) + (fields_.size() == 1 ? " column" : " columns") +
               " where line " + std::to_string(first_line_) + " has " +
               std::to_string(panel.columns.size()));
      return;
    }
    if (++lines_of_numbers_ > max_lines_) {
      fail(line_, line_offset_, "more than " + std::to_string(max_lines_) + " lines of numbers");
      return;
    }
    panel.lines.push_back(line_);
    for (std::size_t column = 0; column < fields_.size(); ++column) {
      ColumnText& text = panel.columns[column];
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
      if (!field.text.empty() && read_token_fast(field.text, value) != TokenReading::not_number)
        return false;
      any_text = any_text || !field.text.empty();
    }
    return any_text;
  }

  // A first column none of whose fields is a number (and not all empty), in
  // a panel of more columns, is the lines' dates: kept as labels, not a series.
  void take_dates() {
    PanelText& panel = result_.panel;
    if (panel.columns.size() < 2) return;
    ColumnText& first = panel.columns[0];
    bool any_text = false;
    for (std::size_t i = 0, start = 0; i < first.ends.size(); start = first.ends[i++]) {
      const std::string_view field(first.bytes.data() + start, first.ends[i] - start);
      double value;
      if (!field.empty() && read_token_fast(field, value) != TokenReading::not_number) return;
      any_text = any_text || !field.empty();
    }
    if (!any_text) return;
    for (std::size_t i = 0, start = 0; i < first.ends.size(); start = first.ends[i++])
      panel.dates.emplace_back(first.bytes, start, first.ends[i] - start);
    first = {};
  }

  const std::string& file_name() const { return result_.panel.file_name; }

  // Setting the error is also what ends the loop in read.
  void fail(std::uint64_t line, std::uint64_t offset, const std::string& what) {
    result_.error = where(file_name(), line, offset, what);
  }

  const std::size_t max_lines_;
  PanelTextRead result_;
  std::string line_bytes_;  // the line being read, without its line break
  std::string unquoted_;    // its quoted fields' texts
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
  for (std::size_t i = 0, start = 0; i < text.ends.size(); start = text.ends[i++]) {
    const std::string_view field(text.bytes.data() + start, text.ends[i] - start);
    double value;
    const TokenReading reading =
        field.empty() ? TokenReading::not_number : read_token_fast(field, value);
    if (reading == TokenReading::number) {
      read.numbers.push_back(value);
      continue;
    }
    const std::string what =
        field.empty() ? " is empty"
        : reading == TokenReading::not_finite
            ? " is not finite: \"" + token_excerpt(std::string(field)) + "\""
            : " is not a number: \"" + token_excerpt(std::string(field)) + "\"";
    const std::string* name = column < panel.names.size() ? &panel.names[column] : nullptr;
    read.error = where(panel.file_name, panel.lines[i], text.offsets[i],
                       column_label(column, name) + what);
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
  if (!read.panel.dates.empty()) {
    panel.columns.emplace_back();
    panel.column_errors.emplace_back();
  }
  for (std::size_t column = read.panel.first_series_column(); column < read.panel.columns.size();
       ++column) {
    ColumnRead column_read = convert_column(read.panel, column);
    panel.columns.push_back(std::move(column_read.numbers));
    panel.column_errors.push_back(std::move(column_read.error));
  }
  panel.names = std::move(read.panel.names);
  panel.dates = std::move(read.panel.dates);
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
  if (name) label += " (" + name_excerpt(*name) + ")";
  return label;
}

std::string column_label(const Panel& panel, std::size_t column) {
  return column_label(column, column < panel.names.size() ? &panel.names[column] : nullptr);
}
