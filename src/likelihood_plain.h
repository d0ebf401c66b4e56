#pragma once
#include <cstdint>

// The straightforward loop, one C library log a step: the reference that
// likelihood() must match bit for bit, and the form a user may time instead
// (GARCH_PLAIN_LIKELIHOOD).  Same arguments and result as likelihood().
double likelihood_plain(double constant_term, double shock_weight,
                        double variance_weight, double start_variance,
                        const double* squared_values, std::int32_t count);
