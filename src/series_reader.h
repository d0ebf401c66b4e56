#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Reads white-space separated numbers from a text stream.  Each token (a run
// of characters that are not white space in the C locale) must convert as a
// whole under "%lf"; the value is the one "%lf" gives for that token.
struct SeriesRead {
  enum class Status {
    complete,    // all `count` numbers were read; the rest of the stream is not
    read_error,  // the stream failed (for example, it is a directory)
    too_few,     // the stream ended after `numbers_read` numbers
    bad_token,   // token number numbers_read + 1 does not convert
  };
  Status status = Status::complete;
  std::size_t numbers_read = 0;
  int error_number = 0;         // errno of a read_error
  std::uint64_t token_line = 0;    // bad_token: 1-based line of its first byte
  std::uint64_t token_offset = 0;  // bad_token: 0-based byte offset in the stream
  std::string token;               // bad_token: its text
};

SeriesRead read_series(std::FILE* stream, double* values, std::size_t count);

// One line, without the line break, that tells what went wrong in `file_name`
// for a read whose status is not complete.
std::string describe_failure(const SeriesRead& read, const char* file_name,
                             std::size_t count);
