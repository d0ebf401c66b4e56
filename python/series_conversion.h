#pragma once
// The series the module takes, copied out of whatever Python object holds
// them: anything NumPy reads as real numbers (a list, an array of any real
// type, any strides, a pandas Series or DataFrame), converted to float64
// exactly as NumPy converts it.  The caller's object is only read.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

// One series: a one-dimensional array.  TypeError where the values are not
// real numbers (text, None, complex), ValueError for another shape; `what`
// names the argument in the message.
std::vector<double> series_values(py::handle y, const std::string& what);

// Many series, each with the name messages give it: a list or tuple of
// one-dimensional arrays (Y[i]), or a two-dimensional array whose columns
// are the series (dates by series, as a panel; Y[:, j]).
struct PanelSeries {
  std::vector<std::vector<double>> series;
  std::vector<std::string> names;
};
// `names`, where given, one for each series (ValueError otherwise), name
// them instead.
PanelSeries panel_series(py::handle panel, const std::optional<std::vector<std::string>>& names);

// A NumPy array holding a copy of `values`.
py::array_t<double> array_of(const std::vector<double>& values);
