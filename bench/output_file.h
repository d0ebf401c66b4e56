#pragma once

// The file a benchmark writes its figures to, opened before anything is
// measured (so that a path that cannot be written fails at once) and left
// as it was by any failure.  A regular file, or a new one, is written as a
// temporary file beside it (beside a symbolic link's target), synced and
// renamed over it by commit(), so a failed write leaves the old file whole
// and no part of the new one; what is not a regular file (a device such as
// /dev/full, a pipe), and a file in a directory that takes no new file, is
// written in place, there being nothing to rename over or no room for the
// temporary.  The same rules as the Python tools' OutputFile
// (tools/command_line.py).

#include <cstdio>
#include <string>

class OutputFile {
 public:
  explicit OutputFile(const char* path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the temporary file unless commit() put it in place.
  ~OutputFile();

  // Null when the file could not be opened (error() says why).
  std::FILE* stream() const { return stream_; }
  // Flushes, syncs and closes the file and renames it into place; false,
  // with error() set and the temporary removed, on any failure, including
  // one of an earlier write to stream().
  bool commit();
  // Why the last step failed, as the C library words it.
  const std::string& error() const { return error_; }

 private:
  void fail(const std::string& why);
  // Closes the stream, whatever it holds, and removes the temporary.
  void discard();

  std::string temporary_;
  std::string target_;
  std::FILE* stream_ = nullptr;
  std::string error_;
};
