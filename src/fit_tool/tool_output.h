#pragma once
// The tools' standard output and standard error: results on the one,
// complaints on the other in their place among them, and a failed write
// remembered and reported once at the end, in one line:
// "standard output: cannot write: REASON".
#include <string>

class Output {
 public:
  void write(const std::string& text);
  // Pushes out what standard output holds in its buffer.
  void flush();
  // Standard output first, so that on a terminal each complaint shows
  // where it falls in the input's order.
  void complain(const std::string& line);
  // True if everything written to standard output, through this or by any
  // other means (printf, std::cout), reached it; otherwise says so.
  bool close();
  // close(), as the status a tool ends with: `status`, or 1 in place of 0
  // when the write failed.
  int exit_status(int status);

 private:
  void failed(int error_number);
  int error_number_ = 0;
};

// Writes a tool's usage to standard output: status 0, or 1 with the failed
// write reported as any other.
int write_usage(const char* usage);
