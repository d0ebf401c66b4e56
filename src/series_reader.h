#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Reads white-space separated numbers, from an open text stream or from bytes
// in memory, into values[0 .. count-1].  Each token (a run of bytes that are
// not white space in the C locale: space, \t, \n, \v, \f, \r) must be a whole
// matching sequence of "%lf" (not only a prefix of one, such as "1.5e" or
// "0x1p") and convert as a whole under it, and the value stored is the one
// "%lf" gives for it.
//
// A token that converts but is not finite ("nan", "inf", "infinity" in any
// case and with either sign, or a number beyond the range of a double such as
// 1e999, which "%lf" turns into infinity) is rejected: the likelihood of a
// series holding one means nothing.  A number too small for a double converts
// to zero or to a denormal; both are finite and accepted (under the
// process's denormals-are-zero mode a denormal then counts as zero in every
// operation on it).
//
// Reading stops after the count-th number and the white-space byte, if any,
// that ends it: nothing after them is read, let alone judged.
//
// A token, or a run of white space, longer than max_run_bytes is rejected
// once its first max_run_bytes + 1 bytes are read, so that an input without
// end (a device, a pipe) is read in bounded memory and time.  Numbers of
// hundreds of thousands of digits are still read.
inline constexpr std::size_t max_run_bytes = std::size_t{1} << 20;  // 1 MiB

struct SeriesRead {
  enum class Status {
    complete,        // all `count` numbers were read
    read_error,      // the stream failed (for example, it is a directory)
    too_few,         // the input ended after `numbers_read` numbers
    bad_token,       // token number numbers_read + 1 does not convert as a whole
    not_finite,      // token number numbers_read + 1 converts to a NaN or infinity
    token_too_long,  // token number numbers_read + 1 exceeds max_run_bytes
    space_too_long,  // the white space before it exceeds max_run_bytes
    too_many,        // reading to the end: there is a number beyond the max_count-th
  };
  Status status = Status::complete;
  std::size_t numbers_read = 0;
  int error_number = 0;            // read_error: errno
  // The statuses after too_few: where the token or white space starts, and
  // the token's text (for token_too_long, the max_run_bytes + 1 bytes read).
  std::uint64_t token_line = 0;    // 1-based; a line ends at each \n
  // 0-based byte offset from the input's start, counting the bytes the stream
  // delivers (after CR LF becomes LF, on a platform whose text streams do that)
  std::uint64_t token_offset = 0;
  std::string token;
};

SeriesRead read_series(std::FILE* stream, double* values, std::size_t count);

// The same for the bytes of `input`, which need no terminator: nothing
// outside them is read.
SeriesRead read_series(std::string_view input, double* values, std::size_t count);

// One line, without the line break, that tells what went wrong in `file_name`
// for a read whose status is not complete.
std::string describe_failure(const SeriesRead& read, const char* file_name,
                             std::size_t count);

// Reads every number up to the end of the input into `values`, replacing what
// it held: the same numbers, checks, positions and limits as above (short
// decimals converted on an exact fast path), after a UTF-8 byte-order mark at
// the input's start, which is skipped (offsets still count it), without a count
// (so the status is never too_few).  A number beyond the max_count-th is
// rejected as too_many, at its position, so that an input without end stops
// too.  A stream is read a block at a time, so it may be left up to a block
// beyond where the reading stopped.
SeriesRead read_all_series(std::FILE* stream, std::vector<double>& values,
                           std::size_t max_count);
SeriesRead read_all_series(std::string_view input, std::vector<double>& values,
                           std::size_t max_count);

// describe_failure for read_all_series: a number is named by its position
// alone ("number 3"), and too_many names max_count.
std::string describe_all_failure(const SeriesRead& read, const char* file_name,
                                 std::size_t max_count);
