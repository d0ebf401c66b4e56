// The lanes the likelihood kernel runs on: where the build names the width it
// must take (GARCH_EXPECTED_LANE_WIDTH: 1 scalar, 4 AVX2, 8 AVX-512, native
// or emulated through SIMDe), the build fails on any other; and the lanes'
// fused multiply-add must round once in every lane, as the instruction does
// (SIMDe's emulated one included).

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "simd_lanes.h"

#if defined(GARCH_EXPECTED_LANE_WIDTH)
static_assert(lanes::NativeLanes::width == GARCH_EXPECTED_LANE_WIDTH,
              "the build must take the lanes its configuration names");
#endif

namespace {

// a = 1 + k 2^-52 and b = 1 - k 2^-52 give a b = 1 - k^2 2^-104 exactly.
// Rounded once, a b - 1 is -k^2 2^-104; with the product rounded first (to
// 1), it is 0.  k differs from lane to lane, so the lanes cannot swap unseen.
TEST(NativeLanes, FusedMultiplyAddRoundsOnceInEveryLane) {
  using L = lanes::NativeLanes;
  constexpr int width = L::width;
  // Aligned as the lanes need: an array the compiler aligns on its own for
  // aligned vector loads is not kept aligned by the sanitizers' fake stack.
  alignas(64) double a[width], b[width], result[width];
  for (int i = 0; i < width; ++i) {
    a[i] = 1.0 + (i + 1) * 0x1p-52;
    b[i] = 1.0 - (i + 1) * 0x1p-52;
  }
  L::store(result, L::fma(L::load(a), L::load(b), L::broadcast(-1.0)));
  for (int i = 0; i < width; ++i) {
    const double expected = -static_cast<double>((i + 1) * (i + 1)) * 0x1p-104;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(result[i]), std::bit_cast<std::uint64_t>(expected))
        << "lane " << i << ": " << std::hexfloat << result[i];
  }
}

}  // namespace
