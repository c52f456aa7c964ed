// A sandbox's tree made and removed with the *at calls, each step relative
// to a directory already open: no path is resolved twice, no link followed,
// and removal needs one read of each directory instead of a stat per entry.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "frame/sandbox_tree.h"

namespace frame {
namespace {

constexpr int kOpenDirectory = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Large enough for a sandbox's directories in one read.
constexpr std::size_t kEntryBufferSize = 8 * 1024;

// How often a directory is emptied before it is given up: the second pass
// takes what a writer still in the middle of a system call added.
constexpr int kRemovalPasses = 2;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Closes now; returns 0 or the error.
  int Close() {
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

std::error_code LastError() { return {errno, std::generic_category()}; }

// Every byte, however the system splits the write.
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

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// One removal, depth first. `path_` names the entry at hand, for the message.
class TreeRemoval {
 public:
  explicit TreeRemoval(std::string root) : path_(std::move(root)) {}

  // The directory (or whatever stands there now) `name` in `parent`.
  void RemoveDirectory(int parent, const char* name) {
    Descriptor directory(OpenDirectory(parent, name));
    if (!directory.is_open()) {
      if (errno == ENOENT) return;
      // A link or a file took the directory's place: it goes as it is.
      if (errno == ELOOP || errno == ENOTDIR) return RemoveNonDirectory(parent, name);
      return Fail(errno);
    }
    for (int pass = 1;; ++pass) {
      RemoveEntries(directory.get());
      if (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return;
      if (errno != ENOTEMPTY && errno != EEXIST) return Fail(errno);
      // Not empty because an entry resisted: its failure is the one to report.
      if (failure_ || pass == kRemovalPasses) return Fail(errno);
      ::lseek(directory.get(), 0, SEEK_SET);
    }
  }

  std::optional<std::string> TakeFailure() { return std::move(failure_); }

 private:
  // Opens up a directory that its owner may not search or read, once.
  int OpenDirectory(int parent, const char* name) {
    const int fd = ::openat(parent, name, kOpenDirectory);
    if (fd >= 0 || errno != EACCES) return fd;
    // Fails on a link (not supported): the open below then says so.
    ::fchmodat(parent, name, S_IRWXU, AT_SYMLINK_NOFOLLOW);
    return ::openat(parent, name, kOpenDirectory);
  }

  void RemoveEntries(int directory) {
    const auto buffer = std::make_unique_for_overwrite<char[]>(kEntryBufferSize);
    bool opened_up = false;
    for (;;) {
      const ssize_t size = ::getdents64(directory, buffer.get(), kEntryBufferSize);
      if (size == 0) return;
      if (size < 0) return Fail(errno);
      for (ssize_t offset = 0; offset < size;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + offset);
        offset += entry->d_reclen;
        if (IsDotOrDotDot(entry->d_name)) continue;
        const std::size_t parent_length = path_.size();
        path_.append("/").append(entry->d_name);
        RemoveEntry(directory, entry->d_name, entry->d_type, opened_up);
        path_.resize(parent_length);
      }
    }
  }

  void RemoveEntry(int directory, const char* name, unsigned char type, bool& opened_up) {
    if (type == DT_UNKNOWN) {
      struct stat status;
      if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) Fail(errno);
        return;
      }
      type = S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_DIR) return RemoveDirectory(directory, name);
    if (::unlinkat(directory, name, 0) == 0 || errno == ENOENT) return;
    const int error = errno;
    // A directory that took the place of a file.
    if (error == EISDIR) return RemoveDirectory(directory, name);
    // A directory its owner may not write: allowed once, for the rest too.
    if ((error == EACCES || error == EPERM) && !opened_up) {
      opened_up = true;
      if (::fchmod(directory, S_IRWXU) == 0) return RemoveEntry(directory, name, type, opened_up);
    }
    Fail(error);
  }

  void RemoveNonDirectory(int parent, const char* name) {
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return;
    Fail(errno);
  }

  void Fail(int error) {
    if (!failure_) failure_ = "cannot remove " + path_ + ": " + std::strerror(error);
  }

  std::string path_;
  std::optional<std::string> failure_;
};

}  // namespace

std::optional<SetupFailure> MakeSandboxTree(const std::filesystem::path& path,
                                            std::string_view settings_text,
                                            const std::function<void()>& created) {
  if (::mkdir(path.c_str(), S_IRWXU) != 0) return SetupFailure{"create", path, LastError()};
  try {
    created();
  } catch (...) {
    RemoveTree(path);
    throw;
  }
  Descriptor home(::open(path.c_str(), kOpenDirectory));
  if (!home.is_open()) return SetupFailure{"open", path, LastError()};
  // Exactly the owner's, whatever the process's umask.
  if (::fchmod(home.get(), S_IRWXU) != 0) {
    return SetupFailure{"restrict access to", path, LastError()};
  }
  if (::mkdirat(home.get(), ".claude", 0777) != 0) {
    return SetupFailure{"create", path / ".claude", LastError()};
  }
  const char* const settings = ".claude/settings.json";
  Descriptor file(
      ::openat(home.get(), settings, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  int error = file.is_open() ? WriteAll(file.get(), settings_text) : errno;
  if (error == 0) error = file.Close();
  if (error != 0) return SetupFailure{"write", path / settings, {error, std::generic_category()}};
  return std::nullopt;
}

std::optional<std::string> RemoveTree(const std::filesystem::path& path) {
  TreeRemoval removal(path.string());
  removal.RemoveDirectory(AT_FDCWD, path.c_str());
  return removal.TakeFailure();
}

}  // namespace frame
