#pragma once
// The tools' standard output and standard error: results on the one,
// complaints on the other in their place among them, and a failed write
// remembered and reported once at the end.
#include <string>

class Output {
 public:
  void write(const std::string& text);
  // Standard output first, so that on a terminal each complaint shows
  // where it falls in the input's order.
  void complain(const std::string& line);
  // True if everything written reached standard output; otherwise says so.
  bool close();

 private:
  void failed(int error_number);
  int error_number_ = 0;
};
