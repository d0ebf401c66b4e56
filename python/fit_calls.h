#pragma once
#include <pybind11/pybind11.h>

// garch11.fit and garch11.fit_many.
void add_fit_calls(pybind11::module_& module);
