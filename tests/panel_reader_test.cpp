// garch-fit's panel reader on a table of panels, each read from a buffer and
// from a stream over the same bytes, which must agree.

#include "fit_tool/panel_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "series_reader.h"
#include "stream_of.h"

namespace {

using Columns = std::vector<std::vector<double>>;

// Runs the bytes through the FILE* overload of read_panel. The label "x.csv" is the one the buffer
// reads use, so messages from the two paths can be compared as whole strings.
PanelRead read_from_stream(std::string_view bytes, std::size_t max_lines) {
  std::FILE* stream = stream_of(bytes);
  // EXPECT and not ASSERT, since a fatal assertion returns without a value and this function must
  // return a PanelRead. The next line therefore has to stop the null stream itself.
  EXPECT_NE(stream, nullptr) << "no temporary stream";
  if (!stream) return {};
  PanelRead read = read_panel(stream, "x.csv", max_lines);
  std::fclose(stream);
  return read;
}

// The two size checks are fatal because the loops index both sides by the size of got. A fatal
// failure leaves only this helper, so the caller goes on to its remaining checks.
void expect_same_columns(const Columns& got, const Columns& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t c = 0; c < got.size(); ++c) {
    ASSERT_EQ(got[c].size(), expected[c].size()) << "column " << c + 1;
    // Compared as bit patterns: == would take -0.0 for 0.0, and would fail a NaN against itself.
    for (std::size_t i = 0; i < got[c].size(); ++i)
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got[c][i]), std::bit_cast<std::uint64_t>(expected[c][i]))
          << "column " << c + 1 << ", line " << i + 1;
  }
}

// Repeats line count times. With the 7 bytes of "1.5,-2\n" and a count of 20000 the next line
// starts at byte 140000, so the y after its "1.5," is at byte 140004, as the expected message
// says.
std::string lines(const std::string& line, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += line;
  return bytes;
}

// One accepted input and the whole panel expected of it. The initializers are positional, so the
// order of the fields matters. names stays empty when the first line already holds a number;
// columns and column_errors have one entry for each column of the file, dates included.
struct PanelCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> names;
  Columns columns;                         // a column with an error has no numbers
  std::vector<std::string> column_errors;  // one a column, empty where it reads
  // The text of the first column, one entry a data line, when that column is taken as dates. Its
  // entry in columns is then empty without an error in column_errors. The default lets cases
  // without dates leave it out.
  std::vector<std::string> dates = {};
};

// Checks the buffer read against the table, then the stream read against the buffer read. The
// limit of 100000 lines lies well above the longest case, 20001 lines, so it plays no part here.
void expect_panel(const PanelCase& c) {
  const PanelRead read = read_panel(c.bytes, "x.csv", 100000);
  // A bad field belongs to its column alone: the file-level error stays empty even where
  // column_errors has messages.
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.panel.names, c.names);
  EXPECT_EQ(read.panel.dates, c.dates);
  expect_same_columns(read.panel.columns, c.columns);
  EXPECT_EQ(read.panel.column_errors, c.column_errors);

  const PanelRead from_stream = read_from_stream(c.bytes, 100000);
  EXPECT_EQ(from_stream.error, read.error);
  EXPECT_EQ(from_stream.panel.names, read.panel.names);
  EXPECT_EQ(from_stream.panel.dates, read.panel.dates);
  expect_same_columns(from_stream.panel.columns, read.panel.columns);
  EXPECT_EQ(from_stream.panel.column_errors, read.panel.column_errors);
}

TEST(PanelReader, ReadsColumnsNamesAndBadFields) {
  const PanelCase cases[] = {
      {"white space, no names", "1 2\n3\t4\n 5  6 \n", {}, {{1, 3, 5}, {2, 4, 6}}, {"", ""}},
      {"commas with white space around them, CRLF, names", "a, b\r\n1,2\r\n 3 , 4\r\n",
       {"a", "b"}, {{1, 3}, {2, 4}}, {"", ""}},
      {"quoted names holding white space, no final line break", "\"x\" \"y z\" w\n1 2 3",
       {"x", "y z", "w"}, {{1}, {2}, {3}}, {"", "", ""}},
      {"blank lines skipped", "\n1 2\n\n \t \n3 4\n\n", {}, {{1, 3}, {2, 4}}, {"", ""}},
      {"one column", "0.5\n-1e-3\n0x1p-2\n", {}, {{0.5, -1e-3, 0.25}}, {""}},
      // A first line with a number is data: its other fields are bad.
      {"first line neither names nor numbers", "1 x\n2 3\n", {}, {{1, 2}, {}},
       {"", "x.csv: line 1: column 2 is not a number: \"x\" (at byte 2)"}},
      {"a bad field leaves the other columns", "a b c\n1 2 3\n4 NA 6\n7 8 inf\n",
       {"a", "b", "c"}, {{1, 4, 7}, {}, {}},
       {"", "x.csv: line 3: column 2 (b) is not a number: \"NA\" (at byte 14)",
        "x.csv: line 4: column 3 (c) is not finite: \"inf\" (at byte 23)"}},
      {"empty fields: between commas, at the end", "1,2,3\n4,,6\n7,8,\n", {},
       {{1, 4, 7}, {}, {}},
       {"", "x.csv: line 2: column 2 is empty (at byte 8)",
        "x.csv: line 3: column 3 is empty (at byte 15)"}},
      {"a half-written number", "1 2\n3 1.5e\n", {}, {{1, 3}, {}},
       {"", "x.csv: line 2: column 2 is not a number: \"1.5e\" (at byte 6)"}},
      // 120 kB: fields across the stream's blocks of 64 KiB, a bad one at the end.
      {"lines across the stream's blocks", lines("1.5,-2\n", 20000) + "1.5,y\n", {},
       {std::vector<double>(20001, 1.5), {}},
       {"", "x.csv: line 20001: column 2 is not a number: \"y\" (at byte 140004)"}},
  };
  // The trace puts the case's name on failures raised inside expect_panel, whose own source lines
  // are the same for each case.
  for (const PanelCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_panel(c);
  }
}

// The cases fix when a first column is dates: other columns stand beside it, no field in it is a
// number or an infinity, and at least one is not empty. Otherwise it is a series and its first bad
// field is reported, as "d1" is when a 5 follows it. Once a line is split at commas, white space
// inside a field belongs to the field, so "2 3" is one bad number and not two good ones.
TEST(PanelReader, ReadsPanelsAsSpreadsheetsWriteThem) {
  const PanelCase cases[] = {
      {"a name holding a space between commas", "Adj Close,Volume\n1,2\n",
       {"Adj Close", "Volume"}, {{1}, {2}}, {"", ""}},
      {"white space around fields trimmed, inside kept", " a  b ,\tc\t\n 1 , 2 \n",
       {"a  b", "c"}, {{1}, {2}}, {"", ""}},
      {"a number field holding a space", "1,2 3\n", {}, {{1}, {}},
       {"", "x.csv: line 1: column 2 is not a number: \"2 3\" (at byte 2)"}},
      {"a byte-order mark skipped, counted in offsets", "\xEF\xBB\xBF" "a,b\n1,x\n", {"a", "b"},
       {{1}, {}}, {"", "x.csv: line 2: column 2 (b) is not a number: \"x\" (at byte 9)"}},
      {"a byte-order mark before numbers", "\xEF\xBB\xBF" "1 2\n", {}, {{1}, {2}}, {"", ""}},
      {"a doubled quote inside quotes is one", "\"say \"\"hi\"\"\",\"\"\"\"\n1,2\n",
       {"say \"hi\"", "\""}, {{1}, {2}}, {"", ""}},
      {"quoted fields holding commas and white space", "\"a, b\",\" c \"\n1,2\n",
       {"a, b", " c "}, {{1}, {2}}, {"", ""}},
      {"quoted numbers are numbers", "\"1.5\",\"-2e3\"\n\"3\",4\n", {},
       {{1.5, 3}, {-2000, 4}}, {"", ""}},
      {"a quoted empty field is empty", "1,2\n\"\",4\n", {}, {{}, {2, 4}},
       {"x.csv: line 2: column 1 is empty (at byte 4)", ""}},
      {"a quote inside a field is its own", "x\"y,z\"\n1,2\n", {"x\"y", "z\""}, {{1}, {2}},
       {"", ""}},
      {"bytes after a closing quote are the field's", "\"ab\"c d,e\n1,2\n", {"abc d", "e"},
       {{1}, {2}}, {"", ""}},
      {"a quote left open ends with the line", "\"a,b\n1\n", {"a,b"}, {{1}}, {""}},
      {"dates and names", "Date,Adj Close,Volume\r\n2024-01-02,1.5,2\r\n2024-01-03,3,4\r\n",
       {"Date", "Adj Close", "Volume"}, {{}, {1.5, 3}, {2, 4}}, {"", "", ""},
       {"2024-01-02", "2024-01-03"}},
      {"quoted dates, some empty, white space separated", "\"Jan 2\" 1\n\"\" 2\n", {},
       {{}, {1, 2}}, {"", ""}, {"Jan 2", ""}},
      // Columns keep the file's numbers in messages.
      {"dates beside a bad column", "Date,A,B\nd1,1,x\n", {"Date", "A", "B"}, {{}, {1}, {}},
       {"", "", "x.csv: line 2: column 3 (B) is not a number: \"x\" (at byte 14)"}, {"d1"}},
      {"a first column with one number is a series", "d1,1\n5,2\n", {}, {{}, {1, 2}},
       {"x.csv: line 1: column 1 is not a number: \"d1\" (at byte 0)", ""}},
      {"a first column of infinities is a series", "inf,1\n", {}, {{}, {1}},
       {"x.csv: line 1: column 1 is not finite: \"inf\" (at byte 0)", ""}},
      {"a first column all empty is a series", ",1\n,2\n", {}, {{}, {1, 2}},
       {"x.csv: line 1: column 1 is empty (at byte 0)", ""}},
      {"a panel of one text column has no dates", "a\nb\n", {"a"}, {{}},
       {"x.csv: line 2: column 1 (a) is not a number: \"b\" (at byte 2)"}},
  };
  for (const PanelCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_panel(c);
  }
}

TEST(PanelReader, RefusesAFileThatIsNoPanel) {
  const struct {
    const char* name;
    std::string bytes;
    // Only the case on too many lines sets this low, to 2; the others use 100 so that the error
    // they name is the one met first.
    std::size_t max_lines;
    std::string error;
  } cases[] = {
      {"a shorter line", "1 2 3\n4 5 6\n7 8\n", 100, "x.csv: line 3: 2 columns where line 1 has 3 (at byte 12)"},
      {"a longer line", "1,2\n\n3,4,5\n", 100, "x.csv: line 3: 3 columns where line 1 has 2 (at byte 5)"},
      {"a line of numbers shorter than the names", "a b c\n1 2\n", 100,
       "x.csv: line 2: 2 columns where line 1 has 3 (at byte 6)"},
      {"an empty field makes a line longer", "1,2\n3,,4\n", 100,
       "x.csv: line 2: 3 columns where line 1 has 2 (at byte 4)"},
      {"nothing", "", 100, "x.csv: holds no numbers"},
      {"names alone", "a,b\n\n", 100, "x.csv: holds no numbers"},
      {"one field", "1 2\n3\n", 100, "x.csv: line 2: 1 column where line 1 has 2 (at byte 4)"},
      {"more lines than taken", "1\n2\n3\n", 2, "x.csv: line 3: more than 2 lines of numbers (at byte 4)"},
      {"a field beyond the length limit", "1 " + std::string(max_run_bytes + 1, '7'), 100,
       "x.csv: line 1: column 2 is longer than 1048576 bytes: \"" + std::string(40, '7') +
           "...\" (at byte 2)"},
      {"a comma-separated field of short runs beyond the length limit",
       "1,2\n3, " + lines("7 ", max_run_bytes / 2) + "7\n", 100,
       "x.csv: line 2: column 2 is longer than 1048576 bytes: \"" + lines("7 ", 20) +
           "...\" (at byte 7)"},
      // The run starts at the line break that ends the first line.
      {"white space beyond the length limit", "1\n" + std::string(max_run_bytes, ' ') + "2", 100,
       "x.csv: line 1: more than 1048576 bytes of white space (at byte 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PanelRead read = read_panel(c.bytes, "x.csv", c.max_lines);
    EXPECT_EQ(read.error, c.error);
    // A refused file must hand back no columns, so a caller cannot go on with the lines read
    // before the error.
    EXPECT_TRUE(read.panel.columns.empty());
    EXPECT_EQ(read_from_stream(c.bytes, c.max_lines).error, c.error);
  }
}

// Indexes count from 0 and labels from 1. Quotes and control bytes in a name come out escaped, and
// a column without a name gets its number alone, even from a panel that holds no columns.
TEST(PanelReader, LabelsColumnsByNumberAndName) {
  Panel panel;
  panel.names = {"a", "\"q\"\x01"};
  panel.columns.resize(3);
  EXPECT_EQ(column_label(panel, 0), "column 1 (a)");
  EXPECT_EQ(column_label(panel, 1), "column 2 (\\\"q\\\"\\x01)");
  EXPECT_EQ(column_label(Panel{}, 2), "column 3");
}

// Well-formed characters pass through unchanged, while control characters and malformed sequences
// are written byte by byte as \xNN. U+0085 is valid UTF-8 but a control character, so it is
// escaped; U+00A0 is not. The cut falls between characters: 39 bytes and a 3-byte character would
// make 42, over the limit of 40, so the character gives way to "...", while 37 and 3 fit exactly
// and get no dots.
TEST(PanelReader, ShowsNamesAsTheUtf8TheyAre) {
  const struct {
    std::string name, shown;
  } cases[] = {
      {"Schluss\xC3\xBC" "ssel \xE2\x82\xAC \xF0\x9F\x93\x88", "Schluss\xC3\xBC" "ssel \xE2\x82\xAC \xF0\x9F\x93\x88"},
      {"tab\tdel\x7F", "tab\\x09del\\x7F"},
      {"c1 \xC2\x85, nbsp \xC2\xA0", "c1 \\xC2\\x85, nbsp \xC2\xA0"},
      {"overlong \xC0\xAF \xE0\x80\xAF", "overlong \\xC0\\xAF \\xE0\\x80\\xAF"},
      {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
      {"beyond U+10FFFF \xF4\x90\x80\x80", "beyond U+10FFFF \\xF4\\x90\\x80\\x80"},
      {"cut short \xE2\x82", "cut short \\xE2\\x82"},
      {"lone continuation \x80", "lone continuation \\x80"},
      // 39 bytes, then a character of 3: not cut, left out.
      {std::string(39, 'a') + "\xE2\x82\xAC", std::string(39, 'a') + "..."},
      {std::string(37, 'a') + "\xE2\x82\xAC", std::string(37, 'a') + "\xE2\x82\xAC"},
  };
  // This overload takes the name by pointer, so the escaping is tested without building a Panel.
  for (const auto& c : cases) EXPECT_EQ(column_label(0, &c.name), "column 1 (" + c.shown + ")");
}

}  // namespace
