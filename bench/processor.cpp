/*
 * Scans /proc/cpuinfo line by line, cutting each at its first colon and keeping three of the
 * values; if the file does not open, the loop never runs and the defaults stand.
 */
#include "processor.h"

#include <fstream>

namespace {

std::string trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") + 1 - first);
}

}  // namespace

Processor this_processor() {
  Processor p{"unknown", "unknown", "unknown"};
  std::ifstream cpuinfo("/proc/cpuinfo");
  // The first processor's block ends at the first empty line.
  for (std::string line; std::getline(cpuinfo, line) && !line.empty();) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = trimmed(line.substr(0, colon));
    const std::string value = trimmed(line.substr(colon + 1));
    // Keys are compared whole, after trimming, so "model" does not also match the "model name"
    // line.
    if (key == "model name") p.model_name = value;
    if (key == "cpu family") p.family = value;
    if (key == "model") p.model = value;
  }
  return p;
}
