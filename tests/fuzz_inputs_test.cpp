// Replays every committed fuzz input (the seed corpus and any kept finding)
// through the reader's invariant check, so that each stays fixed in every
// build, sanitized or not, without the fuzzer.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "reader_invariants.h"

namespace {

TEST(FuzzInputs, KeepTheReaderInvariants) {
  // Copied beside the tests at configure time; see tests/CMakeLists.txt.
  const std::filesystem::path directory = "fuzz_inputs";
  ASSERT_TRUE(std::filesystem::is_directory(directory));
  bool any = false;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::ifstream file(entry.path(), std::ios::binary);
    ASSERT_TRUE(file) << entry.path();
    // An exact-size heap copy: a read past its end is a sanitizer finding.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
    EXPECT_EQ(reader_invariant_violation(bytes.data(), bytes.size()), "") << entry.path();
    any = true;
  }
  EXPECT_TRUE(any) << "no fuzz inputs in " << directory;
}

}  // namespace
