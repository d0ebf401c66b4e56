// The series reader on tables of inputs.  Every input goes through both
// forms, the buffer and a stream over the same bytes, which must agree.
// Values are compared bit for bit against literals the compiler converts.

#include "series_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "stream_of.h"

namespace {

using Status = SeriesRead::Status;

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

struct Outcome {
  SeriesRead read;
  std::vector<double> values;  // the numbers read, numbers_read of them
};

// Token texts compared without printing a megabyte-long one whole on failure.
::testing::AssertionResult same_text(const std::string& got, const std::string& expected) {
  if (got == expected) return ::testing::AssertionSuccess();
  const auto start = [](const std::string& text) {
    return ::testing::PrintToString(text.substr(0, 60)) + (text.size() > 60 ? "..." : "") +
           " (" + std::to_string(text.size()) + " bytes)";
  };
  return ::testing::AssertionFailure() << "got " << start(got) << ", expected " << start(expected);
}

// Reads `bytes` with both forms, expects them to agree, and returns the
// buffer form's outcome.
Outcome read_both(std::string_view bytes, std::size_t count) {
  Outcome from_buffer{{}, std::vector<double>(count)};
  from_buffer.read = read_series(bytes, from_buffer.values.data(), count);
  from_buffer.values.resize(from_buffer.read.numbers_read);

  std::FILE* stream = stream_of(bytes);
  EXPECT_NE(stream, nullptr) << "no temporary stream";
  if (!stream) return from_buffer;
  std::vector<double> stream_values(count);
  const SeriesRead from_stream = read_series(stream, stream_values.data(), count);
  std::fclose(stream);

  EXPECT_EQ(from_stream.status, from_buffer.read.status);
  EXPECT_EQ(from_stream.numbers_read, from_buffer.read.numbers_read);
  EXPECT_EQ(from_stream.token_line, from_buffer.read.token_line);
  EXPECT_EQ(from_stream.token_offset, from_buffer.read.token_offset);
  EXPECT_TRUE(same_text(from_stream.token, from_buffer.read.token));
  for (std::size_t i = 0; i < from_buffer.values.size() && i < from_stream.numbers_read; ++i)
    EXPECT_EQ(bits(stream_values[i]), bits(from_buffer.values[i])) << "number " << i + 1;
  return from_buffer;
}

void expect_values(const Outcome& outcome, const std::vector<double>& expected) {
  EXPECT_EQ(outcome.read.status, Status::complete);
  ASSERT_EQ(outcome.values.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(bits(outcome.values[i]), bits(expected[i])) << "number " << i + 1;
}

// Fixture files are copied beside the test executable's working directory.
std::string fixture(const char* name) {
  const std::string path = std::string("fixtures/") + name;
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << "cannot open " << path;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// 1 + 2^-53 written out exactly: halfway between 1 and the next double.
constexpr char halfway_above_one[] =
    "1.00000000000000011102230246251565404236316680908203125";

// `digits` significant digits: halfway_above_one padded with zeros, ending in
// `last`.  Only the last digit decides between 1 and the next double.
std::string long_halfway(std::size_t digits, char last) {
  std::string text = halfway_above_one;
  text.append(digits + 1 - text.size() - 1, '0');  // +1 for the point
  text += last;
  return text;
}

struct ValidCase {
  const char* name;
  std::string bytes;
  std::size_t count;
  std::vector<double> expected;
};

TEST(SeriesReader, ReadsEveryWhiteSpaceAndNumberForm) {
  const ValidCase cases[] = {
      {"one a line", "1.5\n-2.25\n3\n", 3, {1.5, -2.25, 3.0}},
      {"CRLF line ends", "1.5\r\n-2.25\r\n3\r\n", 3, {1.5, -2.25, 3.0}},
      {"form feed, vertical tab, tab", "1.5\f-2.25\v3\t\f\v 4", 4, {1.5, -2.25, 3.0, 4.0}},
      {"blank lines and leading space", "\n\n  \t1\n\n2", 2, {1.0, 2.0}},
      {"no final line break", "1.5\n2", 2, {1.5, 2.0}},
      {"more than needed: the rest is never judged", "1 2 3 junk \xff nan 1e999", 3,
       {1.0, 2.0, 3.0}},
      {"signs, bare points, exponents, hexadecimal", "+1 -0 .5 5. 1e3 1E-3 0x1p-2", 7,
       {1.0, -0.0, 0.5, 5.0, 1000.0, 1e-3, 0.25}},
      {"every part of the form: empty integer or fraction, exponent signs, cases",
       "1.e+1 -.5E2 0X.8P-1 0xaB.C 7e-0 0x1P+2", 6,
       {10.0, -50.0, 0.25, 0xab.cp0, 7.0, 4.0}},
      {"largest finite double", "1.7976931348623157e308 -1.7976931348623157e308", 2,
       {1.7976931348623157e308, -1.7976931348623157e308}},
      // Underflow is finite: zero (keeping its sign) or a denormal.
      {"underflow to zero and to denormals", "1e-400 -1e-400 4.9e-324 1e-310", 4,
       {0.0, -0.0, 4.9e-324, 1e-310}},
      {"a thousand digits, exact halfway: to even", long_halfway(1000, '0'), 1, {1.0}},
      // The longest token and runs of white space read.
      // All but its last digits are leading zeros: cut anywhere, it would
      // read 0, and every C library converts it in linear time (MinGW's
      // takes a minute for a million significant digits).
      {"a number of max_run_bytes bytes", std::string(max_run_bytes - 3, '0') + "1.5", 1,
       {1.5}},
      {"white space of max_run_bytes bytes before and after a number",
       std::string(max_run_bytes, ' ') + "1" + std::string(max_run_bytes, '\n') + "2", 2,
       {1.0, 2.0}},
      {"count zero reads nothing", "junk", 0, {}},
  };
  for (const ValidCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_values(read_both(c.bytes, c.count), c.expected);
  }
}

TEST(SeriesReader, StreamIsLeftRightAfterTheLastNumberItNeeds) {
  std::FILE* stream = stream_of("1 2\n3\tnot read");
  ASSERT_NE(stream, nullptr);
  double values[3];
  EXPECT_EQ(read_series(stream, values, 3).status, Status::complete);
  // Only the tab that ends "3" has been consumed.
  char rest[16] = {};
  EXPECT_EQ(std::fread(rest, 1, sizeof rest - 1, stream), 8u);
  EXPECT_STREQ(rest, "not read");
  std::fclose(stream);
}

struct RejectedCase {
  const char* name;
  std::string bytes;
  std::size_t count;
  std::optional<Status> status;  // empty: bad_token or not_finite, the C library decides
  std::size_t numbers_read;
  std::uint64_t line;            // bad_token and not_finite only
  std::uint64_t offset;
  std::string token;
};

TEST(SeriesReader, RejectsWithThePositionAndTextOfTheToken) {
  using namespace std::string_literals;
  const RejectedCase cases[] = {
      {"empty input", "", 2, Status::too_few, 0, 0, 0, ""},
      {"only white space", " \n\t\r\n", 1, Status::too_few, 0, 0, 0, ""},
      {"one number short", "1 2\n", 3, Status::too_few, 2, 0, 0, ""},
      {"word", "1\n2\nabc\n4", 4, Status::bad_token, 2, 3, 4, "abc"},
      {"first token", "--1 2", 2, Status::bad_token, 0, 1, 0, "--1"},
      {"last token needed", "1 2 1.5.2", 3, Status::bad_token, 2, 1, 4, "1.5.2"},
      {"trailing text", "1 2.5kg 3", 3, Status::bad_token, 1, 1, 2, "2.5kg"},
      {"comma decimal point", "0,5", 1, Status::bad_token, 0, 1, 0, "0,5"},
      // Half-written numbers: a prefix of a matching sequence of "%lf" is a
      // matching failure, although glibc's and MinGW-w64's "%lf" read each
      // whole as the number before the cut.
      {"exponent without digits", "1 1.5e 3", 3, Status::bad_token, 1, 1, 2, "1.5e"},
      {"exponent sign without digits", "1 1.5e+ 3", 3, Status::bad_token, 1, 1, 2, "1.5e+"},
      {"negative exponent without digits", "1e-", 1, Status::bad_token, 0, 1, 0, "1e-"},
      {"binary exponent without digits", "1\n0x1p", 2, Status::bad_token, 1, 2, 2, "0x1p"},
      {"binary exponent sign without digits", "0X1P+", 1, Status::bad_token, 0, 1, 0, "0X1P+"},
      {"hexadecimal point without digits", "0x.", 1, Status::bad_token, 0, 1, 0, "0x."},
      {"NUL after digits", "1 2\0\x01 3"s, 3, Status::bad_token, 1, 1, 2, "2\0\x01"s},
      {"lines count LF only", "1\r2\r\n\r\n x", 3, Status::bad_token, 2, 3, 8, "x"},
      // Form feed and vertical tab separate tokens, take a byte each and end no line.
      {"form feed, vertical tab", "1\f\f2\v\f\v x", 3, Status::bad_token, 2, 1, 8, "x"},
      // White space is 0x09 to 0x0D and the space: their neighbours are not.
      {"backspace", "1 \b2", 2, Status::bad_token, 1, 1, 2, "\b2"},
      {"shift out", "1\n\x0e", 2, Status::bad_token, 1, 2, 2, "\x0e"},
      {"unit separator", "1\x1f 2", 2, Status::bad_token, 0, 1, 0, "1\x1f"},
      {"nan", "1\nnan\n", 2, Status::not_finite, 1, 2, 2, "nan"},
      {"negative NaN", "1\n-NaN\n", 2, Status::not_finite, 1, 2, 2, "-NaN"},
      {"inf", "1\nINF\n", 2, Status::not_finite, 1, 2, 2, "INF"},
      {"infinity", "1\n-Infinity\n", 2, Status::not_finite, 1, 2, 2, "-Infinity"},
      {"beyond the range", "1\n1e999\n", 2, Status::not_finite, 1, 2, 2, "1e999"},
      {"negative beyond the range", "1\n-1e999\n", 2, Status::not_finite, 1, 2, 2, "-1e999"},
      // Just past halfway from the largest double to 2^1024: rounds to infinity.
      {"rounds up to infinity", "1\n1.7976931348623159e308\n", 2, Status::not_finite, 1, 2,
       2, "1.7976931348623159e308"},
      // glibc's "%lf" stops at the parenthesis, a conversion that reads
      // nan(chars) whole gives a NaN: rejected either way.
      {"nan(chars)", "1\nnan(abc)\n", 2, std::nullopt, 1, 2, 2, "nan(abc)"},
      {"nines up to the length limit", std::string(max_run_bytes, '9'), 1, Status::not_finite,
       0, 1, 0, std::string(max_run_bytes, '9')},
      // Reading stops at the first byte beyond the limit.
      {"digits beyond the limit", std::string(max_run_bytes + 1, '9'), 1,
       Status::token_too_long, 0, 1, 0, std::string(max_run_bytes + 1, '9')},
      {"NUL bytes beyond the limit after a number", "1\n" + std::string(max_run_bytes + 5, '\0'),
       2, Status::token_too_long, 1, 2, 2, std::string(max_run_bytes + 1, '\0')},
      {"white space beyond the limit", std::string(max_run_bytes + 1, ' ') + "1", 1,
       Status::space_too_long, 0, 1, 0, ""},
      // The run starts at the line break that ends "2".
      {"line breaks beyond the limit after a number", "1\n2" + std::string(max_run_bytes + 1, '\n') + "3",
       3, Status::space_too_long, 2, 2, 3, ""},
  };
  for (const RejectedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SeriesRead read = read_both(c.bytes, c.count).read;
    if (c.status)
      EXPECT_EQ(read.status, *c.status);
    else
      EXPECT_TRUE(read.status == Status::bad_token || read.status == Status::not_finite);
    EXPECT_EQ(read.numbers_read, c.numbers_read);
    if (read.status == Status::too_few) continue;
    EXPECT_EQ(read.token_line, c.line);
    EXPECT_EQ(read.token_offset, c.offset);
    EXPECT_TRUE(same_text(read.token, c.token));
  }
}

// The thousand-digit number lies just above halfway between 1 and the next
// double: its last digit alone makes it round up.  MinGW-w64's "%lf" rounds
// twice, first to the x87 format's 64-bit significand, which lands exactly on
// that halfway point, then to double, to even: 1.  (It is that C library's
// conversion the program uses, as it uses glibc's elsewhere.)
#if defined(__MINGW32__)
constexpr std::uint64_t thousand_digits_bits = 0x3FF0000000000000;
#else
constexpr std::uint64_t thousand_digits_bits = 0x3FF0000000000001;
#endif

TEST(SeriesReader, FixtureFiles) {
  expect_values(read_both(fixture("thousand_digits.dat"), 1),
                {std::bit_cast<double>(thousand_digits_bits)});
  expect_values(read_both(fixture("no_final_line_break.dat"), 3), {0.5, -1.25, 3.0});
  expect_values(read_both(fixture("form_feed_vertical_tab.dat"), 5),
                {1.5, -2.25, 3.0, 0.4, 5.0});

  const SeriesRead short_read = read_both(fixture("no_final_line_break.dat"), 4).read;
  EXPECT_EQ(short_read.status, Status::too_few);
  EXPECT_EQ(short_read.numbers_read, 3u);

  const SeriesRead binary = read_both(fixture("binary.dat"), 10000).read;
  EXPECT_EQ(binary.status, Status::bad_token);
  EXPECT_EQ(binary.numbers_read, 2u);
  EXPECT_EQ(binary.token_line, 2u);
  EXPECT_EQ(binary.token_offset, 8u);
  EXPECT_EQ(binary.token, std::string("3\0\x01\xFE\xFF\x80", 6));
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(SeriesReader, DescribesEachFailureOnOneLine) {
  double values[4];
  const auto bad = [](const std::string& excerpt) {
    return "data.dat: line 1: number 1 of 1 is not a number: \"" + excerpt + "\" (at byte 0)";
  };
  const struct {
    std::string bytes;
    std::size_t count;
    std::string message;
  } cases[] = {
      {"1 2", 3, "data.dat: holds 2 numbers, needs 3"},
      {"1", 3, "data.dat: holds 1 number, needs 3"},
      {"1\n2\nabc\n4", 4, "data.dat: line 3: number 3 of 4 is not a number: \"abc\" (at byte 4)"},
      {"1\n1e999", 4, "data.dat: line 2: number 2 of 4 is not finite: \"1e999\" (at byte 2)"},
      // Quotes and backslashes escaped, and every byte outside 0x20 to 0x7E
      // in hexadecimal.
      {std::string("\"a\\\0\xff\n", 6), 1, bad("\\\"a\\\\\\x00\\xFF")},
      {"~\x1f\x7f\x80", 1, bad("~\\x1F\\x7F\\x80")},
      // The first 40 bytes of the token, then "..." only when there are more:
      // 40 bytes of input, however many characters their escapes take.
      {repeated("7", 38) + "x", 1, bad(repeated("7", 38) + "x")},
      {repeated("7", 39) + "x", 1, bad(repeated("7", 39) + "x")},
      {repeated("7", 40) + "x", 1, bad(repeated("7", 40) + "...")},
      {repeated("\xE9", 12), 1, bad(repeated("\\xE9", 12))},
      {repeated("\xE9", 45), 1, bad(repeated("\\xE9", 40) + "...")},
      {std::string(max_run_bytes + 1, '\0'), 1,
       "data.dat: line 1: number 1 of 1 is longer than 1048576 bytes: \"" +
           repeated("\\x00", 40) + "...\" (at byte 0)"},
      {"1\n2\n" + std::string(max_run_bytes + 1, ' '), 4,
       "data.dat: line 2: more than 1048576 bytes of white space before number 3 of 4 "
       "(at byte 3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const SeriesRead read = read_series(c.bytes, values, c.count);
    EXPECT_EQ(describe_failure(read, "data.dat", c.count), c.message);
  }
}

// Reading to the end: every number, in both forms, the same checks; a
// failure names the number by its position alone, and a number beyond the
// most taken is refused where it starts.
TEST(SeriesReader, ReadsEveryNumberToTheEnd) {
  const struct {
    const char* name;
    std::string bytes;
    std::size_t max_count;
    std::vector<double> expected;  // the numbers read, up to the failure if any
    std::string message;           // empty: complete
  } cases[] = {
      {"all numbers, white space after the last", "1.5\n-2 3e1 \n\n", 5, {1.5, -2.0, 30.0}, ""},
      {"no final line break", "1\n2", 2, {1.0, 2.0}, ""},
      {"nothing at all", "", 5, {}, ""},
      {"only white space", " \r\n\t", 5, {}, ""},
      {"a bad token", "1 2\n1.5e", 5, {1.0, 2.0},
       "x.dat: line 2: number 3 is not a number: \"1.5e\" (at byte 4)"},
      {"not finite", "1 -inf", 5, {1.0}, "x.dat: line 1: number 2 is not finite: \"-inf\" (at byte 2)"},
      {"one more than the most taken", "1 2\n 3", 2, {1.0, 2.0},
       "x.dat: line 2: holds more than 2 numbers (at byte 5)"},
      {"white space beyond the limit", "1" + std::string(max_run_bytes + 1, '\n') + "2", 5, {1.0},
       "x.dat: line 1: more than 1048576 bytes of white space before number 2 (at byte 1)"},
      // 200 kB: numbers across the stream's blocks of 64 KiB, a bad one at the end.
      {"numbers across the stream's blocks", repeated("1.25 ", 40000) + "x", 50000,
       std::vector<double>(40000, 1.25),
       "x.dat: line 1: number 40001 is not a number: \"x\" (at byte 200000)"},
      // A byte-order mark is skipped at the start alone, and counted in offsets.
      {"a byte-order mark at the start", "\xEF\xBB\xBF" "1.5\n2 x", 5, {1.5, 2.0},
       "x.dat: line 2: number 3 is not a number: \"x\" (at byte 9)"},
      {"a byte-order mark alone", "\xEF\xBB\xBF", 5, {}, ""},
      {"a byte-order mark after white space", " \xEF\xBB\xBF" "1", 5, {},
       "x.dat: line 1: number 1 is not a number: \"\\xEF\\xBB\\xBF1\" (at byte 1)"},
      {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" "1", 5, {},
       "x.dat: line 1: number 1 is not a number: \"\\xEF\\xBB\\xBF1\" (at byte 3)"},
      {"a byte-order mark's first two bytes", "\xEF\xBB" "1", 5, {},
       "x.dat: line 1: number 1 is not a number: \"\\xEF\\xBB1\" (at byte 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> from_buffer{99.0};  // replaced, not appended to
    const SeriesRead read = read_all_series(c.bytes, from_buffer, c.max_count);
    EXPECT_EQ(read.status == Status::complete, c.message.empty());
    EXPECT_NE(read.status, Status::too_few);
    if (read.status != Status::complete)
      EXPECT_EQ(describe_all_failure(read, "x.dat", c.max_count), c.message);
    ASSERT_EQ(from_buffer.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_EQ(bits(from_buffer[i]), bits(c.expected[i])) << "number " << i + 1;

    std::FILE* stream = stream_of(c.bytes);
    ASSERT_NE(stream, nullptr);
    std::vector<double> from_stream;
    const SeriesRead stream_read = read_all_series(stream, from_stream, c.max_count);
    std::fclose(stream);
    EXPECT_EQ(stream_read.status, read.status);
    EXPECT_EQ(stream_read.token_offset, read.token_offset);
    EXPECT_EQ(stream_read.token_line, read.token_line);
    EXPECT_EQ(from_stream, from_buffer);
  }
}

// A directory opens as a stream on Linux, and reading it fails with EISDIR.
TEST(SeriesReader, ReportsWhyTheStreamCannotBeRead) {
  std::FILE* directory = std::fopen(".", "r");
  if (!directory) GTEST_SKIP() << "this C library does not open a directory as a stream";
  double value;
  const SeriesRead read = read_series(directory, &value, 1);
  std::fclose(directory);
  EXPECT_EQ(read.status, Status::read_error);
  EXPECT_EQ(read.error_number, EISDIR);
  EXPECT_EQ(describe_failure(read, "data.dat", 1),
            std::string("data.dat: cannot read: ") + std::strerror(EISDIR));
}

#if defined(__GLIBC__)
// A stream that gives `bytes` in reads of at most 3 bytes, then fails with EIO.
std::FILE* failing_after(const std::string& bytes) {
  struct State {
    std::string bytes;
    std::size_t at = 0;
  };
  cookie_io_functions_t io{};
  io.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
    State& state = *static_cast<State*>(cookie);
    if (state.at == state.bytes.size()) {
      errno = EIO;
      return -1;
    }
    const std::size_t n = std::min({size, std::size_t{3}, state.bytes.size() - state.at});
    std::memcpy(buffer, state.bytes.data() + state.at, n);
    state.at += n;
    return static_cast<ssize_t>(n);
  };
  io.close = [](void* cookie) {
    delete static_cast<State*>(cookie);
    return 0;
  };
  return fopencookie(new State{bytes}, "r", io);
}
#endif

// A read that fails after some bytes: what was read before it is judged
// first, so a bad token there is the failure, and otherwise the read's.
TEST(SeriesReader, JudgesTheBytesBeforeAFailedRead) {
#if defined(__GLIBC__)
  for (const bool to_end : {false, true}) {
    SCOPED_TRACE(to_end ? "every number" : "a count");
    for (const auto& [bytes, status] : {std::pair{"1 x 2 ", Status::bad_token},
                                        std::pair{"1 2 3 ", Status::read_error}}) {
      SCOPED_TRACE(bytes);
      std::FILE* stream = failing_after(bytes);
      ASSERT_NE(stream, nullptr);
      std::vector<double> values(5);
      const SeriesRead read = to_end ? read_all_series(stream, values, 5)
                                     : read_series(stream, values.data(), 5);
      std::fclose(stream);
      EXPECT_EQ(read.status, status);
      if (status == Status::bad_token) EXPECT_EQ(read.token_offset, 2u);
      if (status == Status::read_error) {
        EXPECT_EQ(read.error_number, EIO);
        EXPECT_EQ(read.numbers_read, 3u);
      }
    }
  }
#else
  GTEST_SKIP() << "needs glibc's fopencookie";
#endif
}

// A pipe whose read end is a stream.
struct Pipe {
  std::FILE* read_end = nullptr;
  int write_end = -1;
};

std::optional<Pipe> open_pipe() {
  int ends[2];
#ifdef _WIN32
  if (_pipe(ends, 1 << 16, _O_BINARY) != 0) return std::nullopt;
  std::FILE* read_end = _fdopen(ends[0], "rb");
#else
  if (pipe(ends) != 0) return std::nullopt;
  std::FILE* read_end = fdopen(ends[0], "r");
#endif
  if (!read_end) return std::nullopt;
  return Pipe{read_end, ends[1]};
}

long write_to(int fd, std::string_view bytes) {
#ifdef _WIN32
  return _write(fd, bytes.data(), static_cast<unsigned>(bytes.size()));
#else
  return static_cast<long>(write(fd, bytes.data(), bytes.size()));
#endif
}

void close_fd(int fd) {
#ifdef _WIN32
  _close(fd);
#else
  close(fd);
#endif
}

struct EndlessRead {
  SeriesRead read;
  std::uint64_t consumed = 0;  // bytes the reader took from the stream
};

// Reads `count` numbers from a pipe that a thread fills with `head`, then
// with `byte` over and over until the reader has returned.  Should the reader
// never return by itself, the pipe ends after 64 MiB, so that it fails
// instead of hanging.  What the reader left in the pipe and in the stream's
// buffer is drained and counted afterwards, which makes `consumed` exact.
EndlessRead read_endless(std::string_view head, char byte, std::size_t count) {
  constexpr std::uint64_t cap = std::uint64_t{64} << 20;
  const std::optional<Pipe> pipe = open_pipe();
  if (!pipe) {
    ADD_FAILURE() << "cannot make a pipe";
    return {};
  }
  std::atomic<bool> stop{false};
  std::uint64_t written = 0;
  std::thread writer([&] {
    const std::string block(1 << 16, byte);
    std::string_view pending = head;
    while (!stop && written < cap) {
      if (pending.empty())
        pending = std::string_view(block).substr(
            0, static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), cap - written)));
      const long sent = write_to(pipe->write_end, pending);
      if (sent <= 0) break;
      written += static_cast<std::uint64_t>(sent);
      pending.remove_prefix(static_cast<std::size_t>(sent));
    }
    close_fd(pipe->write_end);
  });

  std::vector<double> values(count);
  EndlessRead endless{read_series(pipe->read_end, values.data(), count)};
  stop = true;
  std::uint64_t left = 0;
  char buffer[1 << 12];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe->read_end)) > 0;)
    left += got;
  writer.join();
  std::fclose(pipe->read_end);
  endless.consumed = written - left;
  return endless;
}

TEST(SeriesReader, StopsAnEndlessRunOneByteBeyondTheLimit) {
  constexpr std::size_t count = 10000;
  const struct {
    const char* name;
    std::string head;
    char byte;
    Status status;
    std::size_t numbers_read;
    std::uint64_t offset;  // where the run starts
    std::string message;
  } cases[] = {
      {"digits", "", '7', Status::token_too_long, 0, 0,
       "data.dat: line 1: number 1 of 10000 is longer than 1048576 bytes: \"" +
           repeated("7", 40) + "...\" (at byte 0)"},
      {"NUL bytes after two numbers", "1 2\n", '\0', Status::token_too_long, 2, 4,
       "data.dat: line 2: number 3 of 10000 is longer than 1048576 bytes: \"" +
           repeated("\\x00", 40) + "...\" (at byte 4)"},
      // The run starts at the line break that ends "2".
      {"spaces after two numbers", "1\n2\n", ' ', Status::space_too_long, 2, 3,
       "data.dat: line 2: more than 1048576 bytes of white space before number 3 of 10000 "
       "(at byte 3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EndlessRead endless = read_endless(c.head, c.byte, count);
    EXPECT_EQ(endless.read.status, c.status);
    EXPECT_EQ(endless.read.numbers_read, c.numbers_read);
    EXPECT_EQ(describe_failure(endless.read, "data.dat", count), c.message);
    EXPECT_EQ(endless.consumed, c.offset + max_run_bytes + 1);
  }
}

}  // namespace
