#pragma once
// The options the module's calls share, each checked before any fit: a bad
// one raises ValueError at once.
#include <pybind11/pybind11.h>

#include <optional>
#include <vector>

#include "fit/garch_fit.h"
#include "fit_tool/risk_levels.h"

namespace py = pybind11;

// max_persistence in (0, 1), max_iterations at least 1.
FitOptions fit_options(double max_persistence, int max_iterations);

// None: every core the process may use; else 1 to 1024.
unsigned thread_count(const std::optional<int>& threads);

// Levels of the value at risk, each in (0, 0.5] and none twice; each named
// by the shortest decimal that reads back to it ("0.01"), as the tools'
// JSON keys them.
std::vector<RiskLevel> risk_levels(const std::vector<double>& levels);

// A horizon of 1 to 100000 steps.
int forecast_horizon(int horizon);
