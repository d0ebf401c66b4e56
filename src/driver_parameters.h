#pragma once
// What the benchmark evaluates: the file it reads, how many numbers it takes
// from it, and the likelihood's fixed parameters.  The program and the kernel
// benchmarks share them, so that both time the same call.
#include <cstdint>

namespace driver {
inline constexpr char data_file[] = "data.dat";
inline constexpr std::int32_t observation_count = 10000;
inline constexpr double constant_term = 0.001;
inline constexpr double shock_weight = 0.85;     // of the previous squared observation
inline constexpr double variance_weight = 0.01;  // of the previous conditional variance
}  // namespace driver
