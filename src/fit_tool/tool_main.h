#pragma once
// The frame of each tool's main: its arguments refused with one line and
// status 2, its usage on --help, and running out of memory reported.
#include <csignal>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

// Parses the command line with `parse`, then calls help() with --help or
// else run(options); `tool` names the program in the one line that reports
// running out of memory (status 1).
template <class Options>
int tool_main(const char* tool, int argc, char** argv,
              std::optional<Options> (*parse)(int, const char* const*, std::string&),
              int (*help)(), int (*run)(const Options&)) {
#ifdef SIGXFSZ
  // Past a file-size limit a write then fails with EFBIG, reported, instead
  // of the signal ending the process silently.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  std::string error;
  const std::optional<Options> options = parse(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  if (options->help) return help();
  try {
    return run(*options);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", tool);
    return 1;
  }
}
