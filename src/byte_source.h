#pragma once
// The bytes a reader takes its input from, one at a time: an open stream
// (taken byte by byte, or a block at a time where the reader takes it to its
// end) or a buffer in memory, behind the same three calls.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string_view>

// The UTF-8 encoding of U+FEFF, which some editors write at a file's start.
inline constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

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

// Bytes from an open stream that the reader takes to its end (or to an
// error), read a block at a time: a call to the C library a byte, with its
// stream lock, cost most of a panel's reading.  It reads ahead of the bytes
// taken, so the stream is left anywhere up to a block beyond them.
class WholeStreamSource {
 public:
  explicit WholeStreamSource(std::FILE* stream) : stream_(stream) {}
  WholeStreamSource(const WholeStreamSource&) = delete;
  WholeStreamSource& operator=(const WholeStreamSource&) = delete;
  int next() {
    if (next_ == end_ && !refill()) return EOF;
    return static_cast<unsigned char>(*next_++);
  }
  // The bytes read ahead and not yet taken (none at the end or a failure),
  // of which take(n) takes the first n.
  std::string_view peek() {
    if (next_ == end_ && !refill()) return {};
    return {next_, static_cast<std::size_t>(end_ - next_)};
  }
  void take(std::size_t n) { next_ += n; }
  // Takes the next bytes if they are `prefix` (of at most a block), else
  // none of them; at the stream's start, where a block read holds all the
  // stream has up to its size.
  bool skip(std::string_view prefix) {
    if (next_ == end_ && !refill()) return false;
    if (static_cast<std::size_t>(end_ - next_) < prefix.size() ||
        std::string_view(next_, prefix.size()) != prefix)
      return false;
    next_ += prefix.size();
    return true;
  }
  bool failed() const { return failed_; }
  int error_number() const { return error_number_; }

 private:
  // A failed read is reported once the bytes read before it are taken, as
  // a read a byte at a time would.
  bool refill() {
    if (!ended_) {
      const std::size_t got = std::fread(block_, 1, sizeof block_, stream_);
      next_ = block_;
      end_ = block_ + got;
      if (got < sizeof block_) {
        ended_ = true;
        if (std::ferror(stream_)) {
          read_error_ = true;
          error_number_ = errno;
        }
      }
      if (got > 0) return true;
    }
    failed_ = read_error_;
    return false;
  }

  std::FILE* stream_;
  char block_[1 << 16];
  const char* next_ = block_;
  const char* end_ = block_;
  bool ended_ = false;       // the stream gave all it will
  bool read_error_ = false;  // and ended in a failed read
  bool failed_ = false;      // which has been reached
  int error_number_ = 0;
};

// Bytes of a buffer, never one beyond its end.
class BufferSource {
 public:
  explicit BufferSource(std::string_view input)
      : next_(input.data()), end_(input.data() + input.size()) {}
  int next() { return next_ == end_ ? EOF : static_cast<unsigned char>(*next_++); }
  std::string_view peek() const { return {next_, static_cast<std::size_t>(end_ - next_)}; }
  void take(std::size_t n) { next_ += n; }
  // Takes the next bytes if they are `prefix`, else none of them.
  bool skip(std::string_view prefix) {
    if (static_cast<std::size_t>(end_ - next_) < prefix.size() ||
        std::string_view(next_, prefix.size()) != prefix)
      return false;
    next_ += prefix.size();
    return true;
  }
  bool failed() const { return false; }
  int error_number() const { return 0; }

 private:
  const char* next_;
  const char* end_;
};
