// The benchmark: loads 10000 returns from "data.dat", takes their sample
// variance as the starting conditional variance, then times 1000 evaluations
// of the GARCH(1,1) likelihood, printing each one's clock ticks and a result
// line with the likelihood and the best time in milliseconds.  Command-line
// arguments are ignored.

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "driver_parameters.h"
#include "likelihood.h"
#include "series_reader.h"
#include "vvar.h"

namespace {

using namespace driver;

constexpr int repetition_count = 1000;

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

}  // namespace

int main() {
#ifdef SIGXFSZ
  // A write past a file-size limit would otherwise kill the process by
  // SIGXFSZ, silently; ignored, the write fails with EFBIG instead, and the
  // check of standard output at the end says so.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  double observations[observation_count];
  double squared_observations[observation_count];

  std::FILE* file = std::fopen(data_file, "r");
  if (!file)
    return fail(std::string(data_file) + ": cannot open: " + std::strerror(errno));
  const SeriesRead read = read_series(file, observations, observation_count);
  std::fclose(file);
  if (read.status != SeriesRead::Status::complete)
    return fail(describe_failure(read, data_file, observation_count));
  for (std::int32_t i = 0; i < observation_count; ++i)
    squared_observations[i] = observations[i] * observations[i];

  const double initial_variance = vvar(observations, observation_count);

  const double seconds_per_tick = 1.0 / static_cast<double>(CLOCKS_PER_SEC);
  double best_seconds = 1000.0;
  double sum = 0.0;
  for (int repetition = 0; repetition < repetition_count; ++repetition) {
    const std::clock_t t0 = std::clock();
    sum = likelihood(constant_term, shock_weight, variance_weight,
                     initial_variance, squared_observations, observation_count);
    const std::clock_t t1 = std::clock();
    const std::clock_t ticks = t1 - t0;
    const double seconds = static_cast<double>(ticks) * seconds_per_tick;
    if (seconds < best_seconds) best_seconds = seconds;
    std::printf("%f", static_cast<double>(ticks));
  }
  std::printf("output,C, %f, %f\n", sum, 1000.0 * best_seconds);
  // A result that never reached its reader is not a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return fail(std::string("standard output: cannot write: ") + std::strerror(errno));
  return 0;
}
