#pragma once
// The exact fast path for the decimals series files are made of: a number
// of at most 19 significant digits, with its point and exponent, is
// w * 10^q for integers w and q; when w < 2^53 and 10^|q| is a double too
// (|q| <= 22), both are exact, and the one IEEE multiplication or division
// of them is the correctly rounded value, the value "%lf" gives (in any
// rounding mode, as both round in the current one).
#include <string_view>

// Converts `token` and returns true when it is such a decimal (an optional
// sign, digits with an optional point, at least one digit, an optional
// exponent e with an optional sign and digits, nothing else); returns false,
// with `value` untouched, for any other token: the caller then reads it the
// slow way, which also judges whether it is a number at all.
bool read_short_decimal(std::string_view token, double& value);
