/*
 * Parses one JSON line with Python's own json module, then rebuilds the result recursively through
 * lists and dicts, turning integers into floats. The value under a count key is taken over whole,
 * as parsed, so nothing nested in it is converted either.
 */
#include "json_values.h"

namespace {

bool is_count_key(py::handle key, std::initializer_list<const char*> count_keys) {
  const std::string name = py::str(key);
  for (const char* count_key : count_keys)
    if (name == count_key) return true;
  return false;
}

py::object as_doubles(py::handle value, std::initializer_list<const char*> count_keys) {
  // Tested before int because Python's bool is a subclass of int: without this step true would
  // come out as 1.0.
  if (py::isinstance<py::bool_>(value)) return py::reinterpret_borrow<py::object>(value);
  if (py::isinstance<py::int_>(value)) return py::float_(py::reinterpret_borrow<py::object>(value));
  if (py::isinstance<py::list>(value)) {
    py::list list;
    for (py::handle item : value) list.append(as_doubles(item, count_keys));
    return list;
  }
  if (py::isinstance<py::dict>(value)) {
    py::dict dict;
    for (const auto [key, item] : py::reinterpret_borrow<py::dict>(value))
      dict[key] = is_count_key(key, count_keys) ? py::reinterpret_borrow<py::object>(item)
                                                : as_doubles(item, count_keys);
    return dict;
  }
  return py::reinterpret_borrow<py::object>(value);
}

}  // namespace

py::object json_values(const std::string& line, std::initializer_list<const char*> count_keys) {
  return as_doubles(py::module_::import("json").attr("loads")(line), count_keys);
}
