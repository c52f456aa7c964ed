// POSIX implementation of the platform interface.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/platform.h"
#include "platform/temporary_file.h"

namespace deze::platform {
namespace {

namespace fs = std::filesystem;

std::string SystemMessage(int error_number) {
  return std::system_category().message(error_number);
}

IoError ErrorAt(std::string_view action, const fs::path& path, int error_number) {
  return IoError("cannot " + std::string(action) + " " + path.string() + ": " +
                 SystemMessage(error_number));
}

// Owns one open file descriptor and closes it on every path.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }

  // Closes now so that a failing close (a deferred write error) is seen.
  int Close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// Writes all of `bytes` to `fd`, retrying after interrupted or short writes.
// Returns 0 or the errno of the failed write.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Creates the temporary sibling of `path` and fills it with `bytes`, flushed
// to disk.
TemporaryFile WriteTemporarySibling(const fs::path& path, std::string_view bytes) {
  std::string name_template =
      (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  FileDescriptor file(::mkstemp(name_template.data()));
  if (file.get() < 0) throw ErrorAt("create a temporary file in", path.parent_path(), errno);
  TemporaryFile temporary{fs::path(name_template)};
  if (const int error = WriteAll(file.get(), bytes)) throw ErrorAt("write", temporary.path(), error);
  if (::fsync(file.get()) != 0) throw ErrorAt("flush", temporary.path(), errno);
  if (file.Close() != 0) throw ErrorAt("close", temporary.path(), errno);
  return temporary;
}

}  // namespace

std::optional<std::string> GetEnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

fs::path UserHomeDirectory() {
  return fs::path(GetEnvironmentVariable("HOME").value_or(""));
}

void WriteToStdout(std::string_view bytes) {
  if (const int error = WriteAll(STDOUT_FILENO, bytes)) {
    throw IoError("cannot write to standard output: " + SystemMessage(error));
  }
}

void WriteToStderr(std::string_view text) noexcept {
  (void)WriteAll(STDERR_FILENO, text);
}

std::optional<std::string> ReadFileIfExists(const fs::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw ErrorAt("open", path, errno);
  }
  std::string contents;
  char buffer[64 * 1024];
  while (true) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw ErrorAt("read", path, errno);
    }
    if (count == 0) return contents;
    contents.append(buffer, static_cast<std::size_t>(count));
  }
}

bool PublishFile(const fs::path& path, std::string_view bytes, Existing existing) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) throw ErrorAt("create the directory", path.parent_path(), error.value());

  TemporaryFile temporary = WriteTemporarySibling(path, bytes);
  if (existing == Existing::kReplace) {
    if (::rename(temporary.path().c_str(), path.c_str()) != 0) throw ErrorAt("replace", path, errno);
    temporary.Release();
    return true;
  }
  // link() fails on an existing target, which makes the check and the
  // publication one atomic step; the temporary name is removed afterwards.
  if (::link(temporary.path().c_str(), path.c_str()) != 0) {
    if (errno == EEXIST) return false;
    throw ErrorAt("create", path, errno);
  }
  return true;
}

bool RemoveFileIfExists(const fs::path& path) {
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  throw ErrorAt("remove", path, errno);
}

void Sleep(std::chrono::seconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace deze::platform
