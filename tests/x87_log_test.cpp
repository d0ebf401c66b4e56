// The C library's log on 32-bit x86 must be the x87 sequence the vector
// kernel's window was sized for (vector_log.h): ln 2 * log2 x by fyl2x, or by
// fyl2xp1 of x - 1 near 1 (MinGW-w64), the 64-bit result rounded to double
// (x87_log.h).
// A C library that computes it otherwise (a future glibc, another C runtime)
// fails here instead of silently breaking the window.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "hard_logs_file.h"
#include "splitmix64.h"
#include "vector_kernel_gate.h"
#include "x87_log.h"

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The sequence of this build's C library, rounded to double by the store.
double x87_log_of_this_library(double x) {
  return static_cast<double>(x87_log::this_c_librarys_log(x));
}

// Reports the first few inputs at which std::log differs; returns how many.
int mismatches(const std::vector<double>& inputs) {
  int wrong = 0;
  for (double x : inputs)
    if (bits(std::log(x)) != bits(x87_log_of_this_library(x)) && ++wrong <= 5)
      ADD_FAILURE() << std::hexfloat << "log(" << x << ") = " << std::log(x)
                    << ", the x87 sequence gives " << x87_log_of_this_library(x);
  return wrong;
}

TEST(X87Log, TheCLibrarysLogIsTheX87Sequence) {
  ASSERT_TRUE(GARCH_X87_LOG) << "this C library's log is not known to be the x87 one";
  Random random{87};
  std::vector<double> inputs;
  // Every exponent of a positive normal double.
  for (int i = 0; i < 1'000'000; ++i) {
    std::uint64_t b;
    do b = random.next() >> 1; while ((b >> 52) == 0 || (b >> 52) == 0x7FF);
    inputs.push_back(std::bit_cast<double>(b));
  }
  // Around 1, where MinGW-w64 switches to fyl2xp1, densely.
  for (int i = 0; i < 1'000'000; ++i) inputs.push_back(0.7 + 0.6 * random.uniform());
  // Both sides of the switch at |x - 1| = 0.29.
  for (double edge : {1.29, 0.71}) {
    double x = edge;
    for (int i = 0; i < 64; ++i) x = std::nextafter(x, 0.0);
    for (int i = 0; i < 128; ++i, x = std::nextafter(x, 2.0)) inputs.push_back(x);
  }
  inputs.insert(inputs.end(), {1.0, DBL_MIN, DBL_MAX, 2.0, 0.5, std::nextafter(1.0, 0.0)});
  // Inputs whose log is hard to round.
  for (const HardLog& log : read_hard_logs()) inputs.push_back(log.x);
  ASSERT_GT(inputs.size(), 2'000'000u + 256 + 6 + 100);
  EXPECT_EQ(mismatches(inputs), 0);
}

}  // namespace
