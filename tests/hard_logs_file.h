#pragma once
// The inputs of reference/hard_logs.txt, which the tests read from their
// working directory: each line's kind, x, and the double nearest the true
// log of x (reference/make_hard_logs.py gives the line formats).
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bits_text.h"

struct HardLog {
  std::string kind;  // misrounded, near_midpoint or power_of_two
  double x, nearest;
};

inline std::vector<HardLog> read_hard_logs() {
  std::vector<HardLog> logs;
  std::ifstream file("hard_logs.txt");
  for (std::string line; std::getline(file, line);) {
    std::istringstream fields(line);
    std::string kind, side, x, library_log, nearest;
    fields >> kind;
    if (kind == "misrounded") fields >> x >> library_log >> nearest;
    else if (kind == "near_midpoint") fields >> x >> nearest;
    else fields >> side >> x >> nearest;
    logs.push_back({kind, double_from_bits_text(x), double_from_bits_text(nearest)});
  }
  return logs;
}
