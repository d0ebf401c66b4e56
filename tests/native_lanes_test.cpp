// The lanes the likelihood kernel runs on: where the build names the width it
// must take (GARCH_EXPECTED_LANE_WIDTH: 1 scalar, 4 AVX2, 8 AVX-512, native
// or emulated through SIMDe), the build fails on any other; the lanes'
// fused multiply-add must round once in every lane, as the instruction does
// (SIMDe's emulated one included); and every lane type this build has must
// turn rows into lanes and back, and gather table columns, exactly as the
// element-by-element definitions do.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "built_lane_types.h"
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

template <class L>
class LaneType : public ::testing::Test {};
TYPED_TEST_SUITE(LaneType, BuiltLaneTypes);

// Distinct values, so that any element in the wrong place shows.
double element(std::int64_t i) { return 1.0 + static_cast<double>(i) * 0x1p-20; }

// width runs of turned_steps doubles, stride apart (the stride more than a
// run, as the chains' chunks are, and odd, so nothing is aligned): lane q of
// vector k is run q's element k, and storing the vectors back rebuilds the
// runs and writes nothing else.
TYPED_TEST(LaneType, TransposesMatchTheirDefinition) {
  using L = TypeParam;
  constexpr int width = L::width, steps = L::turned_steps;
  const std::int64_t stride = 3 * width + 1;
  std::vector<double> rows(static_cast<std::size_t>(width * stride));
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(rows.size()); ++i) rows[i] = element(i);
  typename L::D turned[steps];
  L::load_transposed(rows.data(), stride, turned);
  for (int k = 0; k < steps; ++k) {
    alignas(64) double lane[width];
    L::store(lane, turned[k]);
    for (int q = 0; q < width; ++q)
      EXPECT_EQ(lane[q], rows[q * stride + k]) << "vector " << k << " lane " << q;
  }
  std::vector<double> back(rows.size(), 0.0);
  L::store_transposed(back.data(), stride, turned);
  for (int q = 0; q < width; ++q)
    for (std::int64_t k = 0; k < stride; ++k)
      EXPECT_EQ(back[q * stride + k], k < steps ? rows[q * stride + k] : 0.0)
          << "run " << q << " element " << k;
}

// Lane j takes columns 0, 1 and 2 of the 4-double row at offset[j]; rows in
// reverse and skipping, to catch a lane that reads another's row.
TYPED_TEST(LaneType, TableColumnsMatchTheirDefinition) {
  using L = TypeParam;
  constexpr int width = L::width;
  alignas(64) double table[4 * 4 * width];
  for (int i = 0; i < 4 * 4 * width; ++i) table[i] = element(i);
  alignas(64) std::uint64_t offset[width];
  for (int j = 0; j < width; ++j) offset[j] = static_cast<std::uint64_t>(4 * (3 * width - 2 * j));
  typename L::D column[3];
  L::load_columns(table, offset, column[0], column[1], column[2]);
  for (int c = 0; c < 3; ++c) {
    alignas(64) double lane[width];
    L::store(lane, column[c]);
    for (int j = 0; j < width; ++j)
      EXPECT_EQ(lane[j], table[offset[j] + c]) << "column " << c << " lane " << j;
  }
}

}  // namespace
