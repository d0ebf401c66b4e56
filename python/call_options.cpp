/*
 * Turns the arguments of the Python calls into the values that fitting and forecasting take, and
 * throws a ValueError that quotes the value for the first argument out of range. The functions
 * keep no state and do not depend on one another. The calls run them before the computation they
 * guard, while the interpreter's lock is still held.
 */
#include "call_options.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fit_tool/command_line.h"
#include "fit_tool/in_order_pool.h"
#include "fit_tool/json_text.h"

namespace {

// A number in a message as Python writes it.
std::string number_text(double value) {
  // JSON has no spelling for NaN or the infinities, so they are written here and json_number gets
  // finite values only.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return json_number(value);
}

}  // namespace

FitOptions fit_options(double max_persistence, int max_iterations) {
  // Negated as a whole so that NaN, which fails both comparisons, is refused along with 0 and 1
  // themselves.
  if (!(max_persistence > 0.0 && max_persistence < 1.0))
    throw py::value_error("max_persistence must lie in (0, 1), not " + number_text(max_persistence));
  if (max_iterations < 1)
    throw py::value_error("max_iterations must be at least 1, not " +
                          std::to_string(max_iterations));
  FitOptions options;
  options.max_persistence = max_persistence;
  options.max_iterations = max_iterations;
  return options;
}

unsigned thread_count(const std::optional<int>& threads) {
  if (!threads) return usable_cores();
  if (*threads < 1 || *threads > static_cast<int>(max_threads))
    throw py::value_error("threads must be None or 1 to " + std::to_string(max_threads) + ", not " +
                          std::to_string(*threads));
  return static_cast<unsigned>(*threads);
}

std::vector<RiskLevel> risk_levels(const std::vector<double>& levels) {
  std::vector<RiskLevel> named;
  for (const double level : levels) {
    if (!(level > 0.0 && level <= 0.5))
      throw py::value_error("a level of the value at risk must lie in (0, 0.5], not " +
                            number_text(level));
    // The comparison is exact, so neighbouring doubles count as two levels. The text becomes a
    // dictionary key later, where a repeated level would overwrite the first.
    if (std::any_of(named.begin(), named.end(),
                    [&](const RiskLevel& other) { return other.value == level; }))
      throw py::value_error("the level " + json_number(level) + " is given twice");
    named.push_back({json_number(level), level});
  }
  if (named.empty()) throw py::value_error("no level of the value at risk given");
  return named;
}

int forecast_horizon(int horizon) {
  if (horizon < 1 || horizon > max_horizon)
    throw py::value_error("horizon must be 1 to " + std::to_string(max_horizon) + ", not " +
                          std::to_string(horizon));
  return horizon;
}
