#include "series_reader.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Bytes from an open stream; remembers the errno of a failed read.
class StreamSource {
 public:
  explicit StreamSource(std::FILE* stream) : stream_(stream) {}
  int next() {
    const int c = std::getc(stream_);
    if (c == EOF && std::ferror(stream_)) {
      failed_ = true;
      error_number_ = errno;
    }
    return c;
  }
  bool failed() const { return failed_; }
  int error_number() const { return error_number_; }

 private:
  std::FILE* stream_;
  bool failed_ = false;
  int error_number_ = 0;
};

// Bytes of a buffer, never one beyond its end.
class BufferSource {
 public:
  explicit BufferSource(std::string_view input)
      : next_(input.data()), end_(input.data() + input.size()) {}
  int next() { return next_ == end_ ? EOF : static_cast<unsigned char>(*next_++); }
  bool failed() const { return false; }
  int error_number() const { return 0; }

 private:
  const char* next_;
  const char* end_;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower_case(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text`, from `at` on, starts with `word` in either case; if so,
// moves `at` past it.
bool skip_word(std::string_view text, std::size_t& at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower_case(text[at + i]) != word[i]) return false;
  at += word.size();
  return true;
}

// Moves `at` past the characters that `in_class` accepts; returns how many.
template <class Class>
std::size_t skip_all(std::string_view text, std::size_t& at, Class in_class) {
  const std::size_t start = at;
  while (at < text.size() && in_class(text[at])) ++at;
  return at - start;
}

// Whether the whole of `token` is a matching sequence of "%lf" in the C
// locale (the form strtod takes): a sign, then digits with an optional point
// and at least one digit, then optionally an exponent e with a signed
// decimal integer; or 0x and hexadecimal digits likewise, with an optional
// exponent p; or inf, infinity, nan or nan(letters, digits, _).  glibc's and
// MinGW-w64's "%lf" also take a prefix of one, such as "1.5e", "1e-" or
// "0x1p", whole and give the number before the cut: the C standard makes
// that a matching failure, and a typo in an exponent must not silently read
// as another number.
bool is_matching_sequence(std::string_view token) {
  std::size_t at = 0;
  if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
  if (skip_word(token, at, "nan")) {
    if (at < token.size() && token[at] == '(') {
      ++at;
      skip_all(token, at, [](char c) { return is_digit(c) || is_letter(c) || c == '_'; });
      if (at == token.size() || token[at] != ')') return false;
      ++at;
    }
    return at == token.size();
  }
  if (skip_word(token, at, "inf")) {
    skip_word(token, at, "inity");
    return at == token.size();
  }
  const bool hexadecimal = skip_word(token, at, "0x");
  const auto digit = hexadecimal ? is_hex_digit : is_digit;
  std::size_t digits = skip_all(token, at, digit);
  if (at < token.size() && token[at] == '.') {
    ++at;
    digits += skip_all(token, at, digit);
  }
  if (digits == 0) return false;
  if (at < token.size() && lower_case(token[at]) == (hexadecimal ? 'p' : 'e')) {
    ++at;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
    if (skip_all(token, at, is_digit) == 0) return false;
  }
  return at == token.size();
}

// The value of `token` if it is a whole matching sequence and "%lf" converts
// all of it.  The token is a std::string, so sscanf sees a terminated copy
// and never the input itself; a NUL byte inside the token ends that copy
// early and the token is rejected.
bool convert_whole(const std::string& token, double& value) {
  // "%n" counts in an int; a longer token could not be checked.
  if (token.size() > static_cast<std::size_t>(INT_MAX)) return false;
  if (!is_matching_sequence(token)) return false;
  int used = 0;
  return std::sscanf(token.c_str(), "%lf%n", &value, &used) == 1 &&
         static_cast<std::size_t>(used) == token.size();
}

template <class Source>
SeriesRead read_from(Source& source, double* values, std::size_t count) {
  SeriesRead read;
  std::string token;  // the token being read; empty between tokens
  std::uint64_t offset = 0;  // bytes consumed so far
  std::uint64_t line = 1;
  // Where the run of white space being passed starts: at the input's start,
  // then at the byte that ends each token.
  std::uint64_t space_offset = 0;
  std::uint64_t space_line = 1;
  const auto pass_space = [&](int c) {
    ++offset;
    if (c == '\n') ++line;
  };
  const auto reject = [&](SeriesRead::Status status, std::uint64_t at_line,
                          std::uint64_t at_offset) {
    read.status = status;
    read.token_line = at_line;
    read.token_offset = at_offset;
    read.token = std::move(token);
  };
  while (read.numbers_read < count) {
    int c;
    while ((c = source.next()) != EOF && is_space(c)) {
      pass_space(c);
      if (offset - space_offset > max_run_bytes) {
        reject(SeriesRead::Status::space_too_long, space_line, space_offset);
        return read;
      }
    }
    if (c == EOF) break;

    const std::uint64_t token_offset = offset;
    const std::uint64_t token_line = line;
    do {
      token += static_cast<char>(c);
      ++offset;
      if (token.size() > max_run_bytes) {
        reject(SeriesRead::Status::token_too_long, token_line, token_offset);
        return read;
      }
    } while ((c = source.next()) != EOF && !is_space(c));
    // A token cut short by a failed read is not judged: the failure is reported.
    if (source.failed()) break;
    space_offset = offset;
    space_line = line;
    if (c != EOF) pass_space(c);

    double value;
    const bool converts = convert_whole(token, value);
    if (!converts || !std::isfinite(value)) {
      reject(converts ? SeriesRead::Status::not_finite : SeriesRead::Status::bad_token,
             token_line, token_offset);
      return read;
    }
    values[read.numbers_read++] = value;
    token.clear();
  }
  if (read.numbers_read < count) {
    if (source.failed()) {
      read.status = SeriesRead::Status::read_error;
      read.error_number = source.error_number();
    } else {
      read.status = SeriesRead::Status::too_few;
    }
  }
  return read;
}

// The token as it can be shown on one line: at most 40 bytes, with quotes,
// backslashes and unprintable bytes escaped.
std::string printable(const std::string& token) {
  constexpr std::size_t shown = 40;
  std::string out;
  for (std::size_t i = 0; i < token.size() && i < shown; ++i) {
    const auto c = static_cast<unsigned char>(token[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (token.size() > shown) out += "...";
  return out;
}

}  // namespace

SeriesRead read_series(std::FILE* stream, double* values, std::size_t count) {
  StreamSource source(stream);
  return read_from(source, values, count);
}

SeriesRead read_series(std::string_view input, double* values, std::size_t count) {
  BufferSource source(input);
  return read_from(source, values, count);
}

std::string describe_failure(const SeriesRead& read, const char* file_name,
                             std::size_t count) {
  std::string message = file_name;
  const std::string line = ": line " + std::to_string(read.token_line) + ": ";
  const std::string number =
      "number " + std::to_string(read.numbers_read + 1) + " of " + std::to_string(count);
  const std::string at_byte = " (at byte " + std::to_string(read.token_offset) + ")";
  const std::string limit = std::to_string(max_run_bytes) + " bytes";
  const auto token_problem = [&](const std::string& what) {
    message += line + number + " " + what + ": \"" + printable(read.token) + "\"" + at_byte;
  };
  switch (read.status) {
    case SeriesRead::Status::complete:
      break;
    case SeriesRead::Status::read_error:
      message += ": cannot read: ";
      message += std::strerror(read.error_number);
      break;
    case SeriesRead::Status::too_few:
      message += ": holds " + std::to_string(read.numbers_read) +
                 (read.numbers_read == 1 ? " number" : " numbers") + ", needs " +
                 std::to_string(count);
      break;
    case SeriesRead::Status::bad_token:
      token_problem("is not a number");
      break;
    case SeriesRead::Status::not_finite:
      token_problem("is not finite");
      break;
    case SeriesRead::Status::token_too_long:
      token_problem("is longer than " + limit);
      break;
    case SeriesRead::Status::space_too_long:
      message += line + "more than " + limit + " of white space before " + number + at_byte;
      break;
  }
  return message;
}
