#pragma once
#include <pybind11/pybind11.h>

// garch11.likelihood.
void add_likelihood_call(pybind11::module_& module);
