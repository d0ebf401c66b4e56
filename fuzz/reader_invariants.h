#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Runs the reader's buffer form over arbitrary bytes and checks what it must
// guarantee for any input.  The first byte sets how many numbers to ask for,
// 1 + byte % 16 (so an ASCII digit '0' to '9' asks for 1 to 10), and the rest
// is the input; an empty `data` asks for nothing.
//
// The reader must answer either with exactly that many numbers, each equal
// bit for bit to what "%lf" gives for the same token, or with too few when
// the input holds fewer tokens, all valid, or with the first token that does
// not convert as a whole or converts to a NaN or infinity, named by a line and
// byte offset inside the input.  These are checked against a separate model
// of the tokens.  `data` is read in place, so a read past its end is one past
// the caller's buffer, which AddressSanitizer reports.
//
// Returns an empty string, or what the reader got wrong.
std::string reader_invariant_violation(const std::uint8_t* data, std::size_t size);
