#include "reader_invariants.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "series_reader.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

using Status = SeriesRead::Status;

constexpr std::string_view white_space = " \t\n\v\f\r";
constexpr char file_name[] = "data.dat";
constexpr std::size_t excerpt_bytes = 40;

// What "%lf" makes of the whole token: nothing if it leaves part of it, or
// if the token is only a prefix of a matching sequence ("1.5e", "0x1p"),
// which the C library's "%lf" may read whole.  strtod's subject sequence is
// the longest prefix of the matching form, so the token is one exactly when
// strtod ends at its end.
std::optional<double> scanf_value(std::string_view token) {
  const std::string text(token);
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  double value;
  int used = 0;
  if (std::sscanf(text.c_str(), "%lf%n", &value, &used) == 1 &&
      static_cast<std::size_t>(used) == text.size())
    return value;
  return std::nullopt;
}

// The answer the reader must give, found apart from its byte loop by
// splitting the input at the C locale's white space.
struct Answer {
  Status status = Status::complete;
  std::vector<double> values;
  // The statuses after too_few: where the token or white space starts.
  std::size_t offset = 0;
  std::uint64_t line = 0;
  std::string_view token;
};

Answer model_answer(std::string_view input, std::size_t count) {
  Answer answer;
  const auto reject = [&](Status status, std::size_t offset, std::string_view token) {
    answer.status = status;
    answer.offset = offset;
    answer.line = 1 + static_cast<std::uint64_t>(
                          std::count(input.begin(), input.begin() + offset, '\n'));
    answer.token = token;
    return answer;
  };
  std::size_t space_start = 0;  // the input's start, then the end of each token
  while (answer.values.size() < count) {
    const std::size_t start =
        std::min(input.find_first_not_of(white_space, space_start), input.size());
    if (start - space_start > max_run_bytes)
      return reject(Status::space_too_long, space_start, {});
    if (start == input.size()) {
      answer.status = Status::too_few;
      return answer;
    }
    const std::size_t end = std::min(input.find_first_of(white_space, start), input.size());
    const std::string_view token = input.substr(start, end - start);
    if (token.size() > max_run_bytes)
      return reject(Status::token_too_long, start, token.substr(0, max_run_bytes + 1));
    const std::optional<double> value = scanf_value(token);
    if (!value) return reject(Status::bad_token, start, token);
    if (!std::isfinite(*value)) return reject(Status::not_finite, start, token);
    answer.values.push_back(*value);
    space_start = end;
  }
  return answer;
}

bool names_a_run(Status status) {
  return status != Status::complete && status != Status::read_error &&
         status != Status::too_few;
}

const char* name_of(Status status) {
  switch (status) {
    case Status::complete: return "complete";
    case Status::read_error: return "read_error";
    case Status::too_few: return "too_few";
    case Status::bad_token: return "bad_token";
    case Status::not_finite: return "not_finite";
    case Status::token_too_long: return "token_too_long";
    case Status::space_too_long: return "space_too_long";
    case Status::too_many: return "too_many";
  }
  return "unknown status";
}

std::string mismatch(const char* what, std::uint64_t got, std::uint64_t expected) {
  return std::string(what) + ": got " + std::to_string(got) + ", expected " +
         std::to_string(expected);
}

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// What `read` (whose values are `values`) gets wrong against `answer`.
std::string answer_violation(const SeriesRead& read, const double* values,
                             const Answer& answer) {
  if (read.status != answer.status)
    return std::string("status: got ") + name_of(read.status) + ", expected " +
           name_of(answer.status);
  if (read.numbers_read != answer.values.size())
    return mismatch("numbers read", read.numbers_read, answer.values.size());
  for (std::size_t i = 0; i < answer.values.size(); ++i)
    if (!same_bits(values[i], answer.values[i]))
      return "number " + std::to_string(i + 1) + " differs from what %lf gives";
  if (!names_a_run(answer.status)) return {};
  if (read.token_offset != answer.offset)
    return mismatch("offset", read.token_offset, answer.offset);
  if (read.token_line != answer.line) return mismatch("line", read.token_line, answer.line);
  if (read.token != answer.token) return "token text differs";
  return {};
}

bool truncate_stream(std::FILE* stream, std::size_t size) {
#ifdef _WIN32
  return _chsize(_fileno(stream), static_cast<long>(size)) == 0;
#else
  return ftruncate(fileno(stream), static_cast<off_t>(size)) == 0;
#endif
}

// A stream holding `input` and nothing more: a temporary file, which every
// target has (unlike fmemopen).  One file serves every call, as making a new
// one each time would cost more than the rest of the check, and it is cut
// short only when it holds more than `input`, as that is costly too.
std::FILE* stream_of(std::string_view input) {
  static std::FILE* const stream = std::tmpfile();
  static std::size_t file_size = 0;
  if (!stream) return nullptr;
  std::rewind(stream);
  if (std::fwrite(input.data(), 1, input.size(), stream) != input.size() ||
      std::fflush(stream) != 0 ||
      (file_size > input.size() && !truncate_stream(stream, input.size())))
    return nullptr;
  file_size = input.size();
  std::rewind(stream);
  return stream;
}

// The stream form over the same bytes must agree with the buffer form field
// for field and bit for bit.
std::string stream_violation(std::string_view input, std::size_t count,
                             const SeriesRead& from_buffer, const double* buffer_values) {
  std::FILE* stream = stream_of(input);
  if (!stream) return "cannot put the input in a temporary file";
  std::vector<double> values(count);
  const SeriesRead read = read_series(stream, values.data(), count);

  if (read.status != from_buffer.status)
    return std::string("stream form's status: ") + name_of(read.status) + ", buffer form's " +
           name_of(from_buffer.status);
  if (read.numbers_read != from_buffer.numbers_read)
    return mismatch("stream form's numbers read", read.numbers_read, from_buffer.numbers_read);
  for (std::size_t i = 0; i < read.numbers_read; ++i)
    if (!same_bits(values[i], buffer_values[i]))
      return "stream form's number " + std::to_string(i + 1) + " differs";
  if (read.error_number != from_buffer.error_number)
    return mismatch("stream form's error number", static_cast<std::uint64_t>(read.error_number),
                    static_cast<std::uint64_t>(from_buffer.error_number));
  if (read.token_line != from_buffer.token_line)
    return mismatch("stream form's line", read.token_line, from_buffer.token_line);
  if (read.token_offset != from_buffer.token_offset)
    return mismatch("stream form's offset", read.token_offset, from_buffer.token_offset);
  if (read.token != from_buffer.token) return "stream form's token text differs";
  return {};
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of the quoted text that starts at text[open] == '"': \", \\
// and \xHH are escapes, any other byte stands for itself.  Also where the
// closing quote ends.  Nothing if the quote is not closed or an escape is
// not one of these.
struct Unquoted {
  std::string bytes;
  std::size_t end;
};

std::optional<Unquoted> unquote(std::string_view text, std::size_t open) {
  std::string bytes;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '"') return Unquoted{bytes, i + 1};
    if (text[i] != '\\') {
      bytes += text[i];
    } else if (i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
      bytes += text[++i];
    } else if (i + 3 < text.size() && text[i + 1] == 'x' && hex_digit(text[i + 2]) >= 0 &&
               hex_digit(text[i + 3]) >= 0) {
      bytes += static_cast<char>(16 * hex_digit(text[i + 2]) + hex_digit(text[i + 3]));
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// describe_failure's line for a read that is not complete: printable ASCII,
// naming the file, and where it names a token or white space, its line, the
// number, the count and the offset; a token's quoted excerpt must give back
// its first 40 bytes, then "..." exactly when it has more.
std::string message_violation(const SeriesRead& read, std::size_t count) {
  const std::string message = describe_failure(read, file_name, count);
  const auto has = [&](const std::string& piece) {
    return message.find(piece) != std::string::npos;
  };
  const auto ends_with = [&](const std::string& piece) {
    return message.size() >= piece.size() &&
           message.compare(message.size() - piece.size(), piece.size(), piece) == 0;
  };
  if (!std::all_of(message.begin(), message.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
    return "the message holds a byte outside printable ASCII";
  if (message.rfind(std::string(file_name) + ": ", 0) != 0)
    return "the message does not start with the file name";
  const std::string count_text = std::to_string(count);
  if (read.status == Status::too_few) {
    if (!has(": holds " + std::to_string(read.numbers_read) + " number") ||
        !ends_with(", needs " + count_text))
      return "the message does not give the numbers found and needed";
    return {};
  }
  if (!names_a_run(read.status)) return {};

  const std::string at_byte = " (at byte " + std::to_string(read.token_offset) + ")";
  if (!has(": line " + std::to_string(read.token_line) + ": ") ||
      !has("number " + std::to_string(read.numbers_read + 1) + " of " + count_text) ||
      !ends_with(at_byte))
    return "the message does not name the line, the number, the count and the offset";
  if (read.status == Status::space_too_long) return {};

  const std::size_t open = message.find('"');
  const std::optional<Unquoted> excerpt =
      open == std::string::npos ? std::nullopt : unquote(message, open);
  if (!excerpt || excerpt->end != message.size() - at_byte.size())
    return "the message has no quoted excerpt right before the offset";
  const std::string expected = read.token.substr(0, excerpt_bytes) +
                               (read.token.size() > excerpt_bytes ? "..." : "");
  if (excerpt->bytes != expected) return "the excerpt is not the token's first 40 bytes";
  return {};
}

// garch-fit's reading of the same bytes to their end (read_all_series:
// short decimals on the fast path, a UTF-8 byte-order mark at the start
// skipped) must give the numbers "%lf" gives, bit for bit, and the same
// rejection at the same place, counted from the input's start.
std::string fit_reading_violation(std::string_view input) {
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  const std::size_t skipped = input.substr(0, 3) == byte_order_mark ? 3 : 0;
  const std::size_t all = input.size() + 1;  // more numbers than the input can hold
  Answer answer = model_answer(input.substr(skipped), all);
  if (answer.status == Status::too_few) answer.status = Status::complete;
  answer.offset += skipped;
  std::vector<double> values;
  const SeriesRead read = read_all_series(input, values, all);
  const std::string violation = answer_violation(read, values.data(), answer);
  return violation.empty() ? violation : "reading to the end: " + violation;
}

}  // namespace

std::string reader_invariant_violation(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  const std::size_t count = 1 + data[0] % 16;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  // Exactly `count` slots, so a write beyond them is caught as well.
  std::vector<double> values(count);
  const SeriesRead read = read_series(input, values.data(), count);

  std::string violation = answer_violation(read, values.data(), model_answer(input, count));
  if (violation.empty()) violation = stream_violation(input, count, read, values.data());
  if (violation.empty() && read.status != Status::complete)
    violation = message_violation(read, count);
  if (violation.empty()) violation = fit_reading_violation(input);
  return violation;
}
