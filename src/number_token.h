#pragma once
// One token of a series file: whether it is white space's complement, what
// number it reads as, and how a message shows it.
#include <string>
#include <string_view>

// White space in the C locale: space, \t, \n, \v, \f, \r.
inline bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

enum class TokenReading {
  number,      // a finite number
  not_number,  // does not convert as a whole
  not_finite,  // converts to a NaN or an infinity
};

// Reads `token` as "%lf" does, into `value` when it is a number.  The token
// must be a whole matching sequence of "%lf" (not only a prefix of one, such
// as "1.5e" or "0x1p") and convert as a whole under it.
TokenReading read_token(const std::string& token, double& value);

// The same readings and the same values, quicker: a short decimal goes
// through read_short_decimal, every other token through read_token (every
// token, where the C library's conversion does not round correctly).
TokenReading read_token_fast(std::string_view token, double& value);

// The token as it can be shown on one line: its first 40 bytes, then "..."
// when it is longer, with quotes, backslashes and bytes outside printable
// ASCII escaped (\", \\, \xHH).
std::string token_excerpt(const std::string& token);
