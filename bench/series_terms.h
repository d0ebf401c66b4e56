#pragma once
#include <cstdint>
#include <vector>

// The count - 1 terms squared_values[i] / h_i + log h_i of the series, with
// the plain loop's recursion and the C library's log, computed on the first
// call (from its arguments) and kept: what the sums alone are timed on.
const std::vector<double>& series_terms(double constant_term, double shock_weight,
                                        double variance_weight, double start_variance,
                                        const double* squared_values, std::int32_t count);
