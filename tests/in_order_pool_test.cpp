// The fit tool's pool: jobs handed on in their order, each computed under
// the calling thread's floating-point state (which Windows does not give a
// new thread).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "fit_tool/in_order_pool.h"

namespace {

// A product whose exact value is a denormal: 0 under flush-to-zero and
// denormals-are-zero (the process's set-up on x86), the denormal elsewhere.
double denormal_product(double scale) {
  volatile double tiny = 0x1p-1030;
  return tiny * scale;
}

TEST(InOrderPool, WorkersGiveTheCallingThreadsBitsInOrder) {
  const double expected = denormal_product(0.75);
  constexpr std::size_t jobs = 64;
  std::vector<double> results(jobs);
  std::vector<std::size_t> finished;
  run_in_order(jobs, 4, [&](std::size_t i) { results[i] = denormal_product(0.75); },
               [&](std::size_t i) {
                 finished.push_back(i);
                 EXPECT_EQ(std::bit_cast<std::uint64_t>(results[i]),
                           std::bit_cast<std::uint64_t>(expected))
                     << "job " << i;
               });
  ASSERT_EQ(finished.size(), jobs);
  for (std::size_t i = 0; i < jobs; ++i) EXPECT_EQ(finished[i], i);
}

}  // namespace
