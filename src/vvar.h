#pragma once
#include <cstdint>

// Sample variance of values[0 .. count-1] (sum of squared deviations from the
// mean over count - 1); 0.0 for count 0 without reading the array, NaN for
// count 1.  The order of every rounding is fixed, so the result is the same
// double on every build.
double vvar(const double* values, std::uint32_t count);
