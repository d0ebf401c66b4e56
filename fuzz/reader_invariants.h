#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Runs the reader over arbitrary bytes, in both its forms, and checks what
// it must guarantee for any input.  The first byte sets how many numbers to
// ask for, 1 + byte % 16 (so an ASCII digit '0' to '9' asks for 1 to 10), and
// the rest is the input; an empty `data` asks for nothing.
//
// The buffer form must answer either with exactly that many numbers, each
// equal bit for bit to what "%lf" gives for the same token, or with too few
// when the input holds fewer tokens, all valid, or with the first token that
// does not convert as a whole (or is only a prefix of a number, "1.5e"), converts to a NaN or infinity or is longer
// than max_run_bytes, or the first run of white space longer than that, named
// by a line and byte offset inside the input.  These are checked against a
// separate model of the tokens.  `data` is read in place, so a read past its
// end is one past the caller's buffer, which AddressSanitizer reports.
//
// The stream form over the same bytes must give the same answer field for
// field.  For an answer other than all the numbers, describe_failure's line
// must be printable ASCII, start with the file name and name the count, or
// the line, number, count and byte offset; its quoted excerpt, unescaped,
// must be the token's first 40 bytes, followed by "..." exactly when the
// token is longer.
//
// garch-fit's reading of the input to its end (read_all_series, with its fast
// path for short decimals and a byte-order mark at the start skipped) must
// give every number bit for bit as "%lf" does, or the same first failure at
// the same place.
//
// Returns an empty string, or what the reader got wrong.
std::string reader_invariant_violation(const std::uint8_t* data, std::size_t size);
