#pragma once
// A temporary stream holding given bytes, for the readers' tests.
#include <cstdio>
#include <string>
#include <string_view>

#if defined(_WIN32)
#include <process.h>
#endif

// A stream holding `bytes` in binary mode (no line-end translation),
// rewound, removed when closed; null if none could be made.  Windows's C
// runtime names tmpfile()'s files from a counter of the process's own in the
// drive's root, so tests run side by side try the same names and one fails
// (seen under Wine); there the file is named by the process and made in the
// working directory, with the runtime's "D" (delete on close) mode.
inline std::FILE* stream_of(std::string_view bytes) {
#if defined(_WIN32)
  static int made = 0;
  const std::string name =
      "stream-" + std::to_string(_getpid()) + "-" + std::to_string(made++) + ".tmp";
  std::FILE* stream = std::fopen(name.c_str(), "w+bD");
#else
  std::FILE* stream = std::tmpfile();
#endif
  if (stream) {
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
  }
  return stream;
}
