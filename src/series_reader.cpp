#include "series_reader.h"

#include <cerrno>
#include <cstring>

namespace {

bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The value of `token` if "%lf" converts all of it.
bool convert_whole(const std::string& token, double& value) {
  int used = 0;
  return std::sscanf(token.c_str(), "%lf%n", &value, &used) == 1 &&
         static_cast<std::size_t>(used) == token.size();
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
  SeriesRead read;
  std::string token;
  std::uint64_t offset = 0;  // characters consumed so far
  std::uint64_t line = 1;
  int c = 0;
  while (read.numbers_read < count) {
    while ((c = std::getc(stream)) != EOF && is_space(c)) {
      ++offset;
      if (c == '\n') ++line;
    }
    if (c == EOF) break;
    const std::uint64_t token_offset = offset;
    token.clear();
    do {
      token += static_cast<char>(c);
      ++offset;
    } while ((c = std::getc(stream)) != EOF && !is_space(c));
    // The character that ended the token is white space and belongs to the
    // gap before the next one.
    if (c != EOF) std::ungetc(c, stream);

    double value;
    if (!convert_whole(token, value)) {
      read.status = SeriesRead::Status::bad_token;
      read.token_line = line;
      read.token_offset = token_offset;
      read.token = std::move(token);
      return read;
    }
    values[read.numbers_read++] = value;
  }
  if (read.numbers_read < count) {
    if (std::ferror(stream)) {
      read.status = SeriesRead::Status::read_error;
      read.error_number = errno;
    } else {
      read.status = SeriesRead::Status::too_few;
    }
  }
  return read;
}

std::string describe_failure(const SeriesRead& read, const char* file_name,
                             std::size_t count) {
  std::string message = file_name;
  switch (read.status) {
    case SeriesRead::Status::complete:
      break;
    case SeriesRead::Status::read_error:
      message += ": cannot read: ";
      message += std::strerror(read.error_number);
      break;
    case SeriesRead::Status::too_few:
      message += ": holds " + std::to_string(read.numbers_read) +
                 " numbers, needs " + std::to_string(count);
      break;
    case SeriesRead::Status::bad_token:
      message += ": line " + std::to_string(read.token_line) + ": number " +
                 std::to_string(read.numbers_read + 1) + " of " +
                 std::to_string(count) + " is not a number: \"" +
                 printable(read.token) + "\" (at byte " +
                 std::to_string(read.token_offset) + ")";
      break;
  }
  return message;
}
