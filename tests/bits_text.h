#pragma once
// The reference files write each double as its 64 bits in hexadecimal (16
// digits, as the generators' struct.pack gives them), so that it reads back
// exactly.
#include <bit>
#include <cstdint>
#include <string>

inline double double_from_bits_text(const std::string& hex) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(std::stoull(hex, nullptr, 16)));
}
