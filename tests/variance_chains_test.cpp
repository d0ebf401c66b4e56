// The variance chains' choices that change only the kernel's speed, never a
// result, so that no identity test can see them: the warm-up a weight needs,
// and the chunk length kept off multiples of 512 doubles.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "variance_chains.h"

namespace {

// The smallest n with vw^n < 2^-60, plus 4, or 0 where that exceeds the
// longest warm-up allowed.  The figures are exact, worked out in rational
// arithmetic on the weights' doubles: 0.5^60 and 0.25^30 are 2^-60 itself,
// not below it; 0.99^4138 >= 2^-60 > 0.99^4139; 0.999999 needs about 4e7
// steps.
TEST(VarianceChains, WarmUpIsWhereTheGuessHasShrunkBelowTwoToTheMinus60) {
  struct Case {
    double variance_weight;
    int max_warm_up, steps;
  };
  const Case cases[] = {
      {0.0, 16384, 5},   {1e-300, 16384, 5}, {1e-6, 16384, 8},      {0.01, 16384, 14},
      {0.25, 16384, 35}, {0.5, 16384, 65},   {0.7, 16384, 121},     {0.9, 16384, 399},
      {0.95, 16384, 815}, {0.99, 16384, 4143}, {0.99, 4143, 4143},  {0.99, 4142, 0},
      {0.999999, 16384, 0}, {1.0, 16384, 0},  {1.5, 16384, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(variance_chains::warm_up_steps(c.variance_weight, c.max_warm_up), c.steps)
        << "weight " << c.variance_weight << ", at most " << c.max_warm_up;
}

// chunk_length sees only how many chains there are.
template <int chain_count>
struct Chains {
  static constexpr int chains = chain_count;
};

// The 64-byte lines within 4096 bytes at which the chains' rows start, chain
// j's at byte 8 j chunk of the buffer.
template <class L>
int lines_used(std::int64_t chunk) {
  std::set<std::int64_t> lines;
  for (int j = 0; j < L::chains; ++j) lines.insert(j * chunk * 8 % 4096 / 64);
  return static_cast<int>(lines.size());
}

// Where the longest chunk is a multiple of 512 doubles, every chain's rows
// start on one line; three steps shorter, chain j starts 3 j doubles before
// a multiple of 512, and sixteen chains cover seven lines (eight chains
// four).  Just past a multiple, at 513, chain j starts j doubles after one:
// two lines (one for eight chains), and three steps back finds more.  At
// 514 (2 j doubles: a line every four chains) and 600 nothing shorter has
// more lines, and the longest stays.  The stretch is chains chunks, the
// warm-up (rounded, here 16 steps) and fewer than chains steps left to the
// exact chain.
TEST(VarianceChains, ChunkLengthSpreadsTheRowsOverCacheLines) {
  struct Case {
    std::int64_t longest, chunk;
    int lines;
  };
  constexpr int warm_up = 16;
  const Case sixteen_chains[] = {{512, 509, 7},  {513, 510, 5}, {1024, 1021, 7},
                                 {1025, 1022, 5}, {514, 514, 4}, {600, 600, 16}};
  for (const Case& c : sixteen_chains) {
    using L = Chains<16>;
    SCOPED_TRACE(::testing::Message() << "16 chains, longest " << c.longest);
    const std::int64_t chunk =
        variance_chains::chunk_length<L>(L::chains * c.longest + warm_up + 15, warm_up);
    EXPECT_EQ(chunk, c.chunk);
    EXPECT_EQ(lines_used<L>(chunk), c.lines);
  }
  const Case eight_chains[] = {{512, 509, 4}, {513, 510, 3}, {1536, 1533, 4}, {514, 514, 2}};
  for (const Case& c : eight_chains) {
    using L = Chains<8>;
    SCOPED_TRACE(::testing::Message() << "8 chains, longest " << c.longest);
    const std::int64_t chunk =
        variance_chains::chunk_length<L>(L::chains * c.longest + warm_up + 7, warm_up);
    EXPECT_EQ(chunk, c.chunk);
    EXPECT_EQ(lines_used<L>(chunk), c.lines);
  }
}

}  // namespace
