#pragma once
// The bytes a reader takes its input from, one at a time: an open stream or
// a buffer in memory, behind the same three calls.
#include <cerrno>
#include <cstdio>
#include <string_view>

// Bytes from an open stream; remembers the errno of a failed read.
class StreamSource {
 public:
  explicit StreamSource(std::FILE* stream) : stream_(stream) {}
  int next() {
    const int c = std::getc(stream_);
    if (c == EOF && std::ferror(stream_)) {
      failed_ = true;
      error_number_ = errno;
    }
    return c;
  }
  bool failed() const { return failed_; }
  int error_number() const { return error_number_; }

 private:
  std::FILE* stream_;
  bool failed_ = false;
  int error_number_ = 0;
};

// Bytes of a buffer, never one beyond its end.
class BufferSource {
 public:
  explicit BufferSource(std::string_view input)
      : next_(input.data()), end_(input.data() + input.size()) {}
  int next() { return next_ == end_ ? EOF : static_cast<unsigned char>(*next_++); }
  bool failed() const { return false; }
  int error_number() const { return 0; }

 private:
  const char* next_;
  const char* end_;
};
