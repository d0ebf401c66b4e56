#pragma once
// The tools' JSON lines as Python values: json.loads, then every number that
// stands for a double made a float (the JSON writes a whole double such as
// 0 without a point, which json.loads would make an int), all but the
// subtrees under the keys that hold counts.
#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>

namespace py = pybind11;

py::object json_values(const std::string& line, std::initializer_list<const char*> count_keys);
