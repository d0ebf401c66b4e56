#include "series_reader.h"

#include <cstring>

#include "byte_source.h"
#include "number_token.h"

namespace {

// Where the numbers read go: an array of `count`, filled exactly, or a vector
// appended to up to the end of the input, at most `count`.
struct ArrayStore {
  static constexpr bool to_end = false;
  double* values;
  std::size_t count;
  void put(std::size_t index, double value) { values[index] = value; }
};

struct VectorStore {
  static constexpr bool to_end = true;
  std::vector<double>& values;
  std::size_t count;
  void put(std::size_t, double value) { values.push_back(value); }
};

// The forms of the benchmark's series: every byte is a token's or white
// space, and each token converts through "%lf" itself.
struct BenchmarkForms {
  static constexpr bool skips_byte_order_mark = false;
  static TokenReading read(const std::string& token, double& value) {
    return read_token(token, value);
  }
};

// garch-fit's: the same numbers, short decimals converted on the fast path,
// after a UTF-8 byte-order mark at the input's start (as some editors and
// spreadsheets write one), which is skipped but counted in byte offsets.
struct FitForms {
  static constexpr bool skips_byte_order_mark = true;
  static TokenReading read(const std::string& token, double& value) {
    return read_token_fast(token, value);
  }
};

template <class Forms, class Source, class Store>
SeriesRead read_from(Source& source, Store store) {
  SeriesRead read;
  std::string token;  // the token being read; empty between tokens
  std::uint64_t offset = 0;  // bytes consumed so far
  if constexpr (Forms::skips_byte_order_mark)
    if (source.skip(utf8_byte_order_mark)) offset = utf8_byte_order_mark.size();
  std::uint64_t line = 1;
  // Where the run of white space being passed starts: at the input's start,
  // then at the byte that ends each token.
  std::uint64_t space_offset = offset;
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
  while (Store::to_end || read.numbers_read < store.count) {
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
    if (read.numbers_read == store.count) {  // only when reading to the end
      reject(SeriesRead::Status::too_many, token_line, token_offset);
      return read;
    }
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
    const TokenReading reading = Forms::read(token, value);
    if (reading != TokenReading::number) {
      reject(reading == TokenReading::not_finite ? SeriesRead::Status::not_finite
                                                 : SeriesRead::Status::bad_token,
             token_line, token_offset);
      return read;
    }
    store.put(read.numbers_read++, value);
    token.clear();
  }
  // The loop ends early only at the input's end or on a failed read.
  if (source.failed()) {
    read.status = SeriesRead::Status::read_error;
    read.error_number = source.error_number();
  } else if (read.numbers_read < store.count && !Store::to_end) {
    read.status = SeriesRead::Status::too_few;
  }
  return read;
}

// describe_failure's line; `of_count` follows each number's position
// (" of 10000", or nothing when reading to the end), and `count` is the count
// asked for or the most taken.
std::string describe(const SeriesRead& read, const char* file_name, const std::string& of_count,
                     std::size_t count) {
  std::string message = file_name;
  const std::string line = ": line " + std::to_string(read.token_line) + ": ";
  const std::string number = "number " + std::to_string(read.numbers_read + 1) + of_count;
  const std::string at_byte = " (at byte " + std::to_string(read.token_offset) + ")";
  const std::string limit = std::to_string(max_run_bytes) + " bytes";
  const auto token_problem = [&](const std::string& what) {
    message += line + number + " " + what + ": \"" + token_excerpt(read.token) + "\"" + at_byte;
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
    case SeriesRead::Status::too_many:
      message += line + "holds more than " + std::to_string(count) + " numbers" + at_byte;
      break;
  }
  return message;
}

}  // namespace

SeriesRead read_series(std::FILE* stream, double* values, std::size_t count) {
  StreamSource source(stream);
  return read_from<BenchmarkForms>(source, ArrayStore{values, count});
}

SeriesRead read_series(std::string_view input, double* values, std::size_t count) {
  BufferSource source(input);
  return read_from<BenchmarkForms>(source, ArrayStore{values, count});
}

std::string describe_failure(const SeriesRead& read, const char* file_name,
                             std::size_t count) {
  return describe(read, file_name, " of " + std::to_string(count), count);
}

SeriesRead read_all_series(std::FILE* stream, std::vector<double>& values,
                           std::size_t max_count) {
  values.clear();
  WholeStreamSource source(stream);
  return read_from<FitForms>(source, VectorStore{values, max_count});
}

SeriesRead read_all_series(std::string_view input, std::vector<double>& values,
                           std::size_t max_count) {
  values.clear();
  BufferSource source(input);
  return read_from<FitForms>(source, VectorStore{values, max_count});
}

std::string describe_all_failure(const SeriesRead& read, const char* file_name,
                                 std::size_t max_count) {
  return describe(read, file_name, "", max_count);
}
