#include "output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

std::string errno_text() { return std::strerror(errno ? errno : EIO); }

// Gives the temporary file `descriptor` the permissions the file it replaces
// has, or a new file would have (0666 less the umask), in place of the
// owner-only ones of mkstemp.
void set_permissions(int descriptor, const fs::file_status& existing) {
#if defined(_WIN32)
  (void)descriptor, (void)existing;  // Windows keeps only a read-only bit, unset here
#else
  mode_t mode = 0;
  if (fs::exists(existing)) {
    mode = static_cast<mode_t>(existing.permissions()) & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(descriptor, mode);
#endif
}

// Forces the file's bytes to the disk, where a late write error shows.
bool sync(std::FILE* stream) {
#if defined(_WIN32)
  return _commit(_fileno(stream)) == 0;
#else
  return fsync(fileno(stream)) == 0;
#endif
}

}  // namespace

OutputFile::OutputFile(const char* path) {
  std::error_code ec;
  const fs::path target = fs::weakly_canonical(path, ec);
  fs::file_status existing;
  if (!ec) existing = fs::status(target, ec);
  // status() tells of a file that does not exist by an error too.
  const bool new_file = existing.type() == fs::file_type::not_found;
  if ((!ec || new_file) && (new_file || fs::is_regular_file(existing))) {
    std::string name =
        (target.parent_path() / ("." + target.filename().string() + ".partial.XXXXXX")).string();
    const int descriptor = mkstemp(name.data());
    if (descriptor >= 0) {
      temporary_ = name;
      target_ = target.string();
      set_permissions(descriptor, existing);
      if (!(stream_ = fdopen(descriptor, "wb"))) {
        const std::string why = errno_text();
        close(descriptor);
        fail(why);
      }
      return;
    }
    // The directory takes no new file: written in place.
  }
  errno = 0;
  if (!(stream_ = std::fopen(path, "wb"))) error_ = errno_text();
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  temporary_.clear();
}

void OutputFile::fail(const std::string& why) {
  error_ = why;
  discard();
}

bool OutputFile::commit() {
  errno = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_) || (!temporary_.empty() && !sync(stream_))) {
    fail(errno_text());
    return false;
  }
  const int closed = std::fclose(stream_);
  stream_ = nullptr;
  if (closed != 0) {
    fail(errno_text());
    return false;
  }
  if (temporary_.empty()) return true;
  std::error_code ec;
  fs::rename(temporary_, target_, ec);
  if (ec) {
    fail(ec.message());
    return false;
  }
  temporary_.clear();
  return true;
}
