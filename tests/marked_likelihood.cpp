// A likelihood() that marks its call, for the driver's timing tests.  Linked
// beside the program's own object code, as the scripted clock is, this is the
// definition the program's calls reach, and the kernel library's is never
// pulled in (nothing else the program calls lives in its object file).  Each
// call writes the marker "<likelihood>" to standard output, into the stream
// the scripted clock marks its readings in, so the output shows that the
// call lies between a repetition's two readings.  The value is the plain
// loop's, which the kernel returns bit for bit.

#include <cstdio>

#include "likelihood.h"
#include "likelihood_plain.h"

double likelihood(double constant_term, double shock_weight, double variance_weight,
                  double start_variance, const double* squared_values, std::int32_t count) {
  std::fputs("<likelihood>", stdout);
  return likelihood_plain(constant_term, shock_weight, variance_weight, start_variance,
                          squared_values, count);
}
