#pragma once
// The processor a measurement ran on, as Linux reports it in /proc/cpuinfo
// (the first processor's "model name", "cpu family" and "model"); each field
// is "unknown" where the file or the field is missing.
#include <string>

struct Processor {
  std::string model_name, family, model;
};

Processor this_processor();
