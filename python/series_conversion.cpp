/*
 * Turns Python objects into vectors of doubles that can be used without the interpreter's lock.
 * NumPy does the conversion to float64; the type, the number of dimensions and the length are
 * checked before the values are copied out. A panel is split into series that get default names,
 * which the caller's names then replace.
 */
#include "series_conversion.h"

#include <cstdint>
#include <limits>

namespace {

// Real numbers as NumPy types them: booleans, signed and unsigned integers,
// floating point.
bool holds_real_numbers(const py::array& array) {
  const char kind = array.dtype().kind();
  return kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f';
}

// Written as Python writes a tuple: (3,) for one axis, (3, 2) for two and () for a scalar, which
// has none.
std::string shape_text(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t axis = 0; axis < array.ndim(); ++axis)
    text += (axis ? ", " : "") + std::to_string(array.shape(axis));
  return text + (array.ndim() == 1 ? ",)" : ")");
}

// `object` as a float64 array (NumPy's own conversion; objects holding
// numbers, as a list of Python floats and ints, convert too), or TypeError.
py::array_t<double> float64_array(py::handle object, const std::string& what) {
  const py::module_ numpy = py::module_::import("numpy");
  const py::array array = numpy.attr("asarray")(object);
  if (!holds_real_numbers(array)) {
    if (array.dtype().kind() == 'O') {
      try {
        return array.attr("astype")("float64");
      } catch (const py::error_already_set&) {
        // A None, a text or anything else float() refuses, said below.
      }
    }
    throw py::type_error(what + " must hold real numbers, not " +
                         py::str(array.dtype()).cast<std::string>());
  }
  // With copy=False an array that is already float64 may come back as the caller's own memory, so
  // the result is only to be read; the callers copy the values out.
  return array.attr("astype")("float64", py::arg("copy") = false);
}

// Series lengths are passed on as int32, so a longer one is refused here before any cast could
// overflow.
void check_length(py::ssize_t n, const std::string& what) {
  if (n > std::numeric_limits<std::int32_t>::max())
    throw py::value_error(what + " has " + std::to_string(n) + " values, more than a series holds (" +
                          std::to_string(std::numeric_limits<std::int32_t>::max()) + ")");
}

}  // namespace

std::vector<double> series_values(py::handle y, const std::string& what) {
  const py::array_t<double> array = float64_array(y, what);
  if (array.ndim() != 1)
    throw py::value_error(what + " must be one-dimensional, not of shape " + shape_text(array));
  check_length(array.shape(0), what);
  // Element by element through the strides: a slice or a column of another
  // array is not contiguous.
  const auto values = array.unchecked<1>();
  std::vector<double> series(static_cast<std::size_t>(values.shape(0)));
  for (py::ssize_t i = 0; i < values.shape(0); ++i) series[static_cast<std::size_t>(i)] = values(i);
  return series;
}

namespace {

// A list or tuple is taken as separate series before NumPy sees it, so they may differ in length.
// The list [[1, 2], [3, 4]] gives the series (1, 2) and (3, 4), while a NumPy array of the same
// rows gives its columns, (1, 3) and (2, 4).
PanelSeries series_of(py::handle panel) {
  PanelSeries result;
  if (py::isinstance<py::list>(panel) || py::isinstance<py::tuple>(panel)) {
    const py::sequence items = py::reinterpret_borrow<py::sequence>(panel);
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Named before it is converted, so that an error in the third item says Y[2].
      result.names.push_back("Y[" + std::to_string(i) + "]");
      result.series.push_back(series_values(items[i], result.names.back()));
    }
    return result;
  }
  const py::array_t<double> array = float64_array(panel, "Y");
  if (array.ndim() != 2)
    throw py::value_error("Y must be a list of series or a two-dimensional array (dates by series), "
                          "not of shape " + shape_text(array));
  // Axis 0 counts the dates, which is the length of each series; the number of columns is not
  // limited here.
  check_length(array.shape(0), "Y");
  const auto values = array.unchecked<2>();
  for (py::ssize_t column = 0; column < values.shape(1); ++column) {
    result.names.push_back("Y[:, " + std::to_string(column) + "]");
    std::vector<double> series(static_cast<std::size_t>(values.shape(0)));
    for (py::ssize_t t = 0; t < values.shape(0); ++t)
      series[static_cast<std::size_t>(t)] = values(t, column);
    result.series.push_back(std::move(series));
  }
  return result;
}

}  // namespace

PanelSeries panel_series(py::handle panel, const std::optional<std::vector<std::string>>& names) {
  PanelSeries result = series_of(panel);
  if (names) {
    if (names->size() != result.series.size())
      throw py::value_error(std::to_string(names->size()) + " names for " +
                            std::to_string(result.series.size()) + " series");
    // Replaced only after the conversion, so conversion errors still point to the place in Y and
    // not to the caller's name.
    result.names = *names;
  }
  return result;
}

py::array_t<double> array_of(const std::vector<double>& values) {
  py::array_t<double> array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}
