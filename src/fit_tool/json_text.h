#pragma once
// JSON's two kinds of scalar that the fit's output needs, written exactly.
#include <string>
#include <string_view>

// The shortest decimal that reads back (strtod, or any correct JSON reader)
// to the same double, bit for bit; null for a NaN or an infinity, which JSON
// cannot write.
std::string json_number(double value);

// `text` in double quotes, with ", \ and control characters escaped.  Valid
// UTF-8 is kept as it is; a byte that is not part of a valid UTF-8 sequence
// (a file name in another encoding) is written as the character of its code,
// U+0080 to U+00FF, so that the line stays valid JSON.
std::string json_string(std::string_view text);
