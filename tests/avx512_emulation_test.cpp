// The emulated AVX-512 build must run the 512-bit lanes, and SIMDe's 512-bit
// fused multiply-add must round once, as the instruction does.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <type_traits>

#include "simd_lanes.h"

static_assert(std::is_same_v<lanes::NativeLanes, lanes::Avx512Lanes>,
              "the emulated AVX-512 build must take the 512-bit lanes");
static_assert(lanes::NativeLanes::width == 8);

namespace {

// a = 1 + k 2^-52 and b = 1 - k 2^-52 give a b = 1 - k^2 2^-104 exactly.
// Rounded once, a b - 1 is -k^2 2^-104; with the product rounded first (to
// 1), it is 0.  k differs from lane to lane, so the lanes cannot swap unseen.
TEST(Avx512Emulation, FusedMultiplyAddRoundsOnceInEveryLane) {
  using L = lanes::Avx512Lanes;
  double a[8], b[8], result[8];
  for (int i = 0; i < 8; ++i) {
    a[i] = 1.0 + (i + 1) * 0x1p-52;
    b[i] = 1.0 - (i + 1) * 0x1p-52;
  }
  L::store(result, L::fma(L::load(a), L::load(b), L::broadcast(-1.0)));
  for (int i = 0; i < 8; ++i) {
    const double expected = -static_cast<double>((i + 1) * (i + 1)) * 0x1p-104;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(result[i]), std::bit_cast<std::uint64_t>(expected))
        << "lane " << i << ": " << std::hexfloat << result[i];
  }
}

}  // namespace
