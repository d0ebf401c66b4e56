#include "reader_invariants.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "series_reader.h"

namespace {

using Status = SeriesRead::Status;

constexpr std::string_view white_space = " \t\n\v\f\r";

struct Token {
  std::size_t offset;
  std::uint64_t line;
  std::string_view text;
};

// The first `at_most` tokens of `input`, split at the C locale's white space.
std::vector<Token> tokens_of(std::string_view input, std::size_t at_most) {
  std::vector<Token> tokens;
  std::size_t start = input.find_first_not_of(white_space);
  while (start != std::string_view::npos && tokens.size() < at_most) {
    const std::size_t end = std::min(input.find_first_of(white_space, start), input.size());
    const auto line = 1 + std::count(input.begin(), input.begin() + start, '\n');
    tokens.push_back({start, static_cast<std::uint64_t>(line), input.substr(start, end - start)});
    start = input.find_first_not_of(white_space, end);
  }
  return tokens;
}

// What "%lf" makes of the whole token: nothing if it leaves part of it.
std::optional<double> scanf_value(std::string_view token) {
  const std::string text(token);
  double value;
  int used = 0;
  if (std::sscanf(text.c_str(), "%lf%n", &value, &used) == 1 &&
      static_cast<std::size_t>(used) == text.size())
    return value;
  return std::nullopt;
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
  }
  return "unknown status";
}

std::string mismatch(const char* what, std::uint64_t got, std::uint64_t expected) {
  return std::string(what) + ": got " + std::to_string(got) + ", expected " +
         std::to_string(expected);
}

}  // namespace

std::string reader_invariant_violation(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  const std::size_t count = 1 + data[0] % 16;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  // Exactly `count` slots, so a write beyond them is caught as well.
  std::vector<double> values(count);
  const SeriesRead read = read_series(input, values.data(), count);

  // The model: tokens in order until the count is reached or one is rejected.
  const std::vector<Token> tokens = tokens_of(input, count);
  Status expected = tokens.size() < count ? Status::too_few : Status::complete;
  std::size_t expected_numbers = tokens.size();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::optional<double> value = scanf_value(tokens[i].text);
    if (!value || !std::isfinite(*value)) {
      expected = value ? Status::not_finite : Status::bad_token;
      expected_numbers = i;
      break;
    }
    if (i < read.numbers_read &&
        std::bit_cast<std::uint64_t>(values[i]) != std::bit_cast<std::uint64_t>(*value))
      return "number " + std::to_string(i + 1) + " differs from what %lf gives";
  }

  if (read.status != expected)
    return std::string("status: got ") + name_of(read.status) + ", expected " +
           name_of(expected);
  if (read.numbers_read != expected_numbers)
    return mismatch("numbers read", read.numbers_read, expected_numbers);
  if (expected != Status::bad_token && expected != Status::not_finite) return {};

  // A rejected token is named by a position inside the input.
  if (read.token.empty() || read.token_offset >= input.size() ||
      read.token.size() > input.size() - read.token_offset ||
      input.substr(read.token_offset, read.token.size()) != read.token)
    return "the rejected token is not the input's bytes at its offset";
  const Token& bad = tokens[expected_numbers];
  if (read.token_offset != bad.offset)
    return mismatch("token offset", read.token_offset, bad.offset);
  if (read.token_line != bad.line) return mismatch("token line", read.token_line, bad.line);
  if (read.token != bad.text) return "token text differs";
  return {};
}
