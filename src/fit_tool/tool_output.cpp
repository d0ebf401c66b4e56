#include "tool_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void Output::write(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) == EOF) failed(errno);
}

void Output::flush() {
  if (std::fflush(stdout) != 0) failed(errno);
}

void Output::complain(const std::string& line) {
  flush();
  std::fprintf(stderr, "%s\n", line.c_str());
}

bool Output::close() {
  // The error indicator outlives the write that set it, and errno may have
  // moved on since: a stale reason is none (EIO).
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) failed(errno);
  if (error_number_)
    complain(std::string("standard output: cannot write: ") + std::strerror(error_number_));
  return error_number_ == 0;
}

int Output::exit_status(int status) { return close() || status != 0 ? status : 1; }

void Output::failed(int error_number) {
  if (!error_number_) error_number_ = error_number ? error_number : EIO;
}

int write_usage(const char* usage) {
  Output output;
  output.write(usage);
  return output.exit_status(0);
}
