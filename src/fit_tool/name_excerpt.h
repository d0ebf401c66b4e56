#pragma once
// A column's name as a line of output shows it.
#include <string>

// The name's first 40 bytes (fewer where a character would be cut), then
// "..." when it is longer: valid UTF-8 as it is, quotes and backslashes
// escaped (\", \\), and control characters (C0, DEL, C1) and bytes that are
// no part of a valid UTF-8 sequence (overlong forms, surrogates, beyond
// U+10FFFF, cut short) escaped byte by byte (\xHH).
std::string name_excerpt(const std::string& name);
