#include "tool_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void Output::write(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) == EOF) failed(errno);
}

void Output::complain(const std::string& line) {
  if (std::fflush(stdout) != 0) failed(errno);
  std::fprintf(stderr, "%s\n", line.c_str());
}

bool Output::close() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) failed(errno);
  if (error_number_)
    complain(std::string("standard output: cannot write: ") + std::strerror(error_number_));
  return error_number_ == 0;
}

void Output::failed(int error_number) {
  if (!error_number_) error_number_ = error_number ? error_number : EIO;
}
