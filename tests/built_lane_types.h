#pragma once
// Every lane type this build has, for typed tests: the scalar lanes always,
// the AVX2 and the 512-bit lanes where the compiler targets them.
#include <gtest/gtest.h>

#include "simd_lanes.h"

using BuiltLaneTypes = ::testing::Types<lanes::ScalarLanes
#if defined(__AVX2__)
                                        , lanes::Avx2Lanes
#endif
#if GARCH_AVX512
                                        , lanes::Avx512Lanes
#endif
                                        >;
