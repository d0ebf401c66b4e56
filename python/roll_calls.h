#pragma once
#include <pybind11/pybind11.h>

// garch11.roll and garch11.roll_many.
void add_roll_calls(pybind11::module_& module);
