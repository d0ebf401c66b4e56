#pragma once
#include <cstdint>

// The SSE control and status register (MXCSR) bits the program sets.
namespace fp_setup {
inline constexpr std::uint32_t masked_round_to_nearest = 0x1F80;
inline constexpr std::uint32_t flush_to_zero = 0x8000;
inline constexpr std::uint32_t denormals_are_zero = 0x0040;
}  // namespace fp_setup
