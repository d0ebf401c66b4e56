// The fit tool's pool: jobs handed on in their order, whatever order they
// finish in, each computed under the floating-point control the pool hands
// its workers (which Windows does not give a new thread, and Linux gives as
// the creator's).
#include <gtest/gtest.h>

#include <bit>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "fit_tool/in_order_pool.h"

namespace {

// The denormal 2^-1030 times `scale`: 0 under denormals-are-zero (the
// process's set-up on x86, with flush-to-zero), which reads the denormal as
// 0; otherwise the exact product, flushed to 0 under flush-to-zero where it
// is a denormal too.
double denormal_product(double scale) {
  volatile double tiny = 0x1p-1030;
  return tiny * scale;
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST(InOrderPool, WorkersGiveTheCallingThreadsBitsInOrder) {
  const double expected = denormal_product(0.75);
  constexpr std::size_t jobs = 64;
  std::vector<double> results(jobs);
  std::vector<std::size_t> finished;
  run_in_order(jobs, 4, [&](std::size_t i) { results[i] = denormal_product(0.75); },
               [&](std::size_t i) {
                 finished.push_back(i);
                 EXPECT_EQ(bits(results[i]), bits(expected)) << "job " << i;
               });
  ASSERT_EQ(finished.size(), jobs);
  for (std::size_t i = 0; i < jobs; ++i) EXPECT_EQ(finished[i], i);
}

#if defined(__i386__) || defined(__x86_64__)
// A control that neither the calling thread has (the process's
// flush-to-zero and denormals-are-zero) nor a new thread starts with on
// Windows (neither): flush-to-zero alone.  A worker that kept the control it
// inherited shows another, and its product of a denormal by 2^100 reads the
// denormal as 0 under the caller's denormals-are-zero.
TEST(InOrderPool, WorkersRunUnderTheControlHandedOverNotTheInheritedOne) {
  const fp_setup::ThreadControl caller = fp_setup::ThreadControl::of_this_thread();
  ASSERT_NE(caller.mxcsr & fp_setup::denormals_are_zero, 0u);
  const fp_setup::ThreadControl handed{fp_setup::masked_round_to_nearest |
                                       fp_setup::flush_to_zero};
  constexpr std::uint32_t exception_flags = 0x3F;  // set by arithmetic, not control
  constexpr std::size_t jobs = 16;
  std::vector<std::uint32_t> controls(jobs);
  std::vector<double> results(jobs);
  run_on_workers_in_order(
      jobs, 4, handed,
      [&](std::size_t i) {
        controls[i] = fp_setup::ThreadControl::of_this_thread().mxcsr & ~exception_flags;
        results[i] = denormal_product(0x1p100);
      },
      [&](std::size_t i) {
        EXPECT_EQ(controls[i], handed.mxcsr) << "job " << i;
        EXPECT_EQ(bits(results[i]), bits(0x1p-930)) << "job " << i;
      });
  EXPECT_EQ(fp_setup::ThreadControl::of_this_thread().mxcsr & ~exception_flags,
            caller.mxcsr & ~exception_flags);
}
#endif

// The first job ends only once every other job has ended, so that the
// results reach the pool in the reverse of their order at the start: each
// must still be handed on in input order, on the calling thread, after its
// work.
TEST(InOrderPool, FirstJobFinishingLastStillComesFirst) {
  constexpr std::size_t jobs = 12;
  std::mutex mutex;
  std::condition_variable others_done;
  std::size_t done = 0;
  std::vector<char> worked(jobs, 0);
  std::vector<std::size_t> finished;
  const std::thread::id caller = std::this_thread::get_id();
  run_in_order(
      jobs, 4,
      [&](std::size_t i) {
        std::unique_lock<std::mutex> lock(mutex);
        if (i == 0) others_done.wait(lock, [&] { return done == jobs - 1; });
        worked[i] = 1;
        ++done;
        others_done.notify_all();
      },
      [&](std::size_t i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        {
          std::lock_guard<std::mutex> lock(mutex);
          EXPECT_TRUE(worked[i]) << "job " << i << " handed on before its work ended";
        }
        finished.push_back(i);
      });
  ASSERT_EQ(finished.size(), jobs);
  for (std::size_t i = 0; i < jobs; ++i) EXPECT_EQ(finished[i], i);
}

}  // namespace
