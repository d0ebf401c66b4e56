// libFuzzer entry point: every input goes through the reader's invariant
// check, and a violation stops the run, which keeps the input as a finding.

#include <cstdio>
#include <cstdlib>

#include "reader_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string violation = reader_invariant_violation(data, size);
  if (!violation.empty()) {
    std::fprintf(stderr, "reader invariant violated: %s\n", violation.c_str());
    std::abort();
  }
  return 0;
}
