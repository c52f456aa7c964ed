// POSIX implementation of the platform interface. Below a Place's root every
// step is an openat() relative to the directory reached so far, with
// O_NOFOLLOW, so that no symbolic link is followed and no component can be
// swapped for one between a check and its use.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/platform.h"
#include "platform/temporary_names.h"

namespace deze::platform {
namespace {

namespace fs = std::filesystem;

std::string SystemMessage(int error_number) {
  return std::system_category().message(error_number);
}

IoError ErrorAt(std::string_view action, const fs::path& path, int error_number) {
  return IoError("cannot " + std::string(action) + " " + Utf8FromPath(path) + ": " +
                 SystemMessage(error_number));
}

// Owns one open file descriptor and closes it on every path. -1 stands for
// "nothing there".
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

  // Closes now so that a failing close (a deferred write error) is seen.
  int Close() { return ::close(std::exchange(fd_, -1)); }

  // Hands the descriptor over to a new owner.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

EntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kRegularFile;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISLNK(mode)) return EntryKind::kSymbolicLink;
  return EntryKind::kOther;
}

// The entry `name` in `directory` without following a link; nullopt when
// there is none.
std::optional<struct stat> StatEntry(int directory, const char* name, const fs::path& path) {
  struct stat status {};
  if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0) return status;
  if (errno == ENOENT) return std::nullopt;
  throw ErrorAt("inspect", path, errno);
}

// The directory at `place`, each component below the root opened without
// following links. Missing directories are created when `create` is set;
// otherwise a missing one gives a closed descriptor.
FileDescriptor OpenDirectory(const Place& place, bool create) {
  if (create) {
    std::error_code error;
    fs::create_directories(place.root, error);
    if (error) throw ErrorAt("create the directory", place.root, error.value());
  }
  FileDescriptor directory(::open(place.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.is_open()) {
    if (errno == ENOENT && !create) return directory;
    throw ErrorAt("open the directory", place.root, errno);
  }
  Place reached{place.root, {}};
  for (const fs::path& component : place.below) {
    reached.below /= component;
    const auto open_step = [&] {
      return FileDescriptor(
          ::openat(directory.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    };
    FileDescriptor next = open_step();
    if (!next.is_open() && errno == ENOENT && create) {
      if (::mkdirat(directory.get(), component.c_str(), 0777) != 0 && errno != EEXIST) {
        throw ErrorAt("create the directory", reached.full(), errno);
      }
      next = open_step();
    }
    if (!next.is_open()) {
      const int error = errno;
      if (error == ENOENT) return next;
      // A link gives ELOOP or, since O_DIRECTORY is checked first, ENOTDIR.
      struct stat status {};
      if ((error == ELOOP || error == ENOTDIR) &&
          ::fstatat(directory.get(), component.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(status.st_mode)) {
        throw IoError(NotARegularFileMessage(reached, EntryKind::kSymbolicLink));
      }
      throw ErrorAt("open the directory", reached.full(), error);
    }
    directory = std::move(next);
  }
  return directory;
}

// The directory holding `place`'s entry, and the entry's name in it.
struct Parent {
  Place directory;
  std::string name;
};

Parent ParentOf(const Place& place) {
  return {Place{place.root, place.below.parent_path()}, place.below.filename().string()};
}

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

// Reads up to buffer.size() bytes, retrying after interrupts. Returns the
// count, or -1 with errno set.
ssize_t ReadSome(int fd, std::span<char> buffer) {
  for (;;) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count >= 0 || errno != EINTR) return count;
  }
}

// The temporary file that an interrupt or a termination request must remove
// before the process ends. Set and cleared only with those signals blocked.
struct PendingRemoval {
  int directory = -1;
  char name[NAME_MAX + 1] = {};
};
PendingRemoval pending_removal;
volatile sig_atomic_t removal_is_pending = 0;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemovePendingThenDie(int signal_number) {
  if (removal_is_pending) ::unlinkat(pending_removal.directory, pending_removal.name, 0);
  // The default action ends the process once this handler returns and the
  // signal is unblocked, so the parent sees the signal it sent.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Installs the handlers once; a signal that the parent told us to ignore
// stays ignored.
void InstallCleanupHandlers() {
  static const bool installed = [] {
    for (const int signal_number : kCleanupSignals) {
      struct sigaction current {};
      if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = RemovePendingThenDie;
      sigemptyset(&action.sa_mask);
      ::sigaction(signal_number, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

// Holds the cleanup signals back while it lives.
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal_number : kCleanupSignals) sigaddset(&blocked, signal_number);
    ::sigprocmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~CleanupSignalsBlocked() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
  CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// A new file beside a target, open for reading and writing, removed unless
// Release() hands its name over to the published file: when it goes out of
// scope on any path, and on an interrupt or a termination request.
class TemporaryFile {
 public:
  TemporaryFile(int directory, const Parent& target) : directory_(directory) {
    InstallCleanupHandlers();
    CleanupSignalsBlocked blocked;
    constexpr int kAttempts = 100;
    for (int attempt = 0;; ++attempt) {
      name_ = TemporaryNameFor(target.name);
      file_ = FileDescriptor(
          ::openat(directory, name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (file_.is_open()) break;
      if (errno != EEXIST || attempt + 1 == kAttempts) {
        throw ErrorAt("create a temporary file in", target.directory.full(), errno);
      }
    }
    path_ = target.directory.full() / name_;
    pending_removal.directory = directory;
    std::snprintf(pending_removal.name, sizeof pending_removal.name, "%s", name_.c_str());
    removal_is_pending = 1;
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    CleanupSignalsBlocked blocked;
    if (!released_) ::unlinkat(directory_, name_.c_str(), 0);
    removal_is_pending = 0;
  }

  int fd() const { return file_.get(); }
  const std::string& name() const { return name_; }
  const fs::path& path() const { return path_; }

  // Flushes the bytes to disk and closes the file.
  void Finish() {
    if (::fsync(file_.get()) != 0) throw ErrorAt("flush", path_, errno);
    if (file_.Close() != 0) throw ErrorAt("close", path_, errno);
  }

  void Release() {
    CleanupSignalsBlocked blocked;
    released_ = true;
    removal_is_pending = 0;
  }

 private:
  int directory_;
  std::string name_;
  fs::path path_;
  FileDescriptor file_;
  bool released_ = false;
};

// Removes what earlier runs left behind when they were killed: temporary
// files of `target`'s kind, untouched for a long time. Housekeeping only; a
// failure here is no failure of the publication.
void RemoveAbandonedTemporaries(int directory, const std::string& target_name) {
  FileDescriptor listed(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listed.is_open()) return;
  DIR* stream = ::fdopendir(listed.get());
  if (stream == nullptr) return;
  listed.Release();  // the stream owns it now
  const std::time_t abandoned_before =
      std::time(nullptr) -
      std::chrono::duration_cast<std::chrono::seconds>(kAbandonedTemporaryAge).count();
  while (const dirent* entry = ::readdir(stream)) {
    if (!IsTemporaryNameOfKind(entry->d_name, target_name)) continue;
    struct stat status {};
    if (::fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
        status.st_mtime < abandoned_before) {
      ::unlinkat(directory, entry->d_name, 0);
    }
  }
  ::closedir(stream);
}

// Gives the new file the permissions and owner of the one it replaces. Only
// a privileged process may give a file away; for any other, the new file
// stays its own, as any file it creates would.
void TakeOverModeAndOwner(const TemporaryFile& temporary, const struct stat& replaced) {
  if (::fchmod(temporary.fd(), replaced.st_mode & 07777) != 0) {
    throw ErrorAt("set the permissions of", temporary.path(), errno);
  }
  if (replaced.st_uid == ::geteuid() && replaced.st_gid == ::getegid()) return;
  if (::fchown(temporary.fd(), replaced.st_uid, replaced.st_gid) != 0 && (errno != EPERM || ::geteuid() == 0)) {
    throw ErrorAt("set the owner of", temporary.path(), errno);
  }
  // Changing the owner clears set-user-ID and set-group-ID bits; put back
  // what the replaced file had.
  if (::fchmod(temporary.fd(), replaced.st_mode & 07777) != 0) {
    throw ErrorAt("set the permissions of", temporary.path(), errno);
  }
}

bool IsUnsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM;
}

// Where neither an exclusive rename nor a hard link exists (FAT, some network
// file systems): the final name is created exclusively and filled with a
// copy. A reader may see it partly written, but nothing is overwritten.
bool CreateExclusivelyFromCopy(int directory, const Parent& target, const Place& place,
                               TemporaryFile& temporary) {
  FileDescriptor created(
      ::openat(directory, target.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!created.is_open()) {
    if (errno == EEXIST) return false;
    throw ErrorAt("create", place.full(), errno);
  }
  struct stat created_status {};
  ::fstat(created.get(), &created_status);
  // Removes the partial file on failure, unless another writer put a file of
  // its own at the name in the meantime.
  struct PartialFile {
    int directory;
    const std::string& name;
    dev_t device;
    ino_t inode;
    bool done = false;
    ~PartialFile() {
      struct stat now {};
      if (!done && ::fstatat(directory, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == device &&
          now.st_ino == inode) {
        ::unlinkat(directory, name.c_str(), 0);
      }
    }
  } partial{directory, target.name, created_status.st_dev, created_status.st_ino};

  FileDescriptor copy_from(::openat(directory, temporary.name().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!copy_from.is_open()) throw ErrorAt("open", temporary.path(), errno);
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t count = ReadSome(copy_from.get(), buffer);
    if (count < 0) throw ErrorAt("read", temporary.path(), errno);
    if (count == 0) break;
    if (const int error = WriteAll(created.get(), {buffer, static_cast<std::size_t>(count)})) {
      throw ErrorAt("write", place.full(), error);
    }
  }
  if (::fsync(created.get()) != 0) throw ErrorAt("flush", place.full(), errno);
  if (created.Close() != 0) throw ErrorAt("close", place.full(), errno);
  partial.done = true;
  return true;
}

// Gives the finished temporary file the target's name unless something is
// there, by the strongest means the file system offers.
bool PublishWithoutOverwriting(int directory, const Parent& target, const Place& place,
                               TemporaryFile& temporary) {
  if (::renameat2(directory, temporary.name().c_str(), directory, target.name.c_str(), RENAME_NOREPLACE) == 0) {
    temporary.Release();
    return true;
  }
  if (errno == EEXIST) return false;
  if (!IsUnsupported(errno)) throw ErrorAt("create", place.full(), errno);
  // A hard link fails on an existing name as well; the temporary name goes
  // with the guard.
  if (::linkat(directory, temporary.name().c_str(), directory, target.name.c_str(), 0) == 0) return true;
  if (errno == EEXIST) return false;
  if (!IsUnsupported(errno)) throw ErrorAt("create", place.full(), errno);
  return CreateExclusivelyFromCopy(directory, target, place, temporary);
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

FileReader::FileReader(NativeFile file, fs::path path, std::uint64_t size)
    : file_(file), path_(std::move(path)), size_(size) {}

FileReader::FileReader(FileReader&& other) noexcept
    : file_(std::exchange(other.file_, -1)), path_(std::move(other.path_)), size_(other.size_) {}

FileReader::~FileReader() {
  if (file_ >= 0) ::close(file_);
}

std::optional<FileReader> FileReader::Open(const Place& place) {
  // The root itself is followed wherever it leads; below it, nothing is.
  FileDescriptor directory;
  const Parent parent = ParentOf(place);
  if (!place.below.empty()) {
    directory = OpenDirectory(parent.directory, false);
    if (!directory.is_open()) return std::nullopt;
  }
  const auto open_entry = [&](int flags) {
    return place.below.empty() ? ::open(place.root.c_str(), flags)
                               : ::openat(directory.get(), parent.name.c_str(), flags | O_NOFOLLOW);
  };
  // Looked at before opening, so that no device is ever opened; O_NONBLOCK
  // keeps a FIFO swapped in after the look from blocking the open.
  struct stat status {};
  const int looked = place.below.empty() ? ::stat(place.root.c_str(), &status)
                                         : ::fstatat(directory.get(), parent.name.c_str(), &status,
                                                     AT_SYMLINK_NOFOLLOW);
  if (looked != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw ErrorAt("open", place.full(), errno);
  }
  if (!S_ISREG(status.st_mode)) throw IoError(NotARegularFileMessage(place, KindOf(status.st_mode)));

  FileDescriptor file(open_entry(O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.is_open()) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) throw IoError(NotARegularFileMessage(place, EntryKind::kSymbolicLink));
    throw ErrorAt("open", place.full(), errno);
  }
  if (::fstat(file.get(), &status) != 0) throw ErrorAt("inspect", place.full(), errno);
  if (!S_ISREG(status.st_mode)) throw IoError(NotARegularFileMessage(place, KindOf(status.st_mode)));
  return FileReader(file.Release(), place.full(), static_cast<std::uint64_t>(status.st_size));
}

std::string_view FileReader::Read(std::span<char> buffer) {
  const ssize_t count = ReadSome(file_, buffer);
  if (count < 0) throw ErrorAt("read", path_, errno);
  return {buffer.data(), static_cast<std::size_t>(count)};
}

bool PublishFile(const Place& place, const ChunkSource& source, Existing existing) {
  const Parent target = ParentOf(place);
  const FileDescriptor directory = OpenDirectory(target.directory, true);
  RemoveAbandonedTemporaries(directory.get(), target.name);

  const std::optional<struct stat> present = StatEntry(directory.get(), target.name.c_str(), place.full());
  if (present && !S_ISREG(present->st_mode)) throw IoError(NotARegularFileMessage(place, KindOf(present->st_mode)));
  if (present && existing == Existing::kKeep) return false;

  TemporaryFile temporary(directory.get(), target);
  for (std::string_view chunk = source(); !chunk.empty(); chunk = source()) {
    if (const int error = WriteAll(temporary.fd(), chunk)) throw ErrorAt("write", temporary.path(), error);
  }
  if (present) TakeOverModeAndOwner(temporary, *present);
  temporary.Finish();

  if (existing == Existing::kKeep) return PublishWithoutOverwriting(directory.get(), target, place, temporary);
  if (::renameat(directory.get(), temporary.name().c_str(), directory.get(), target.name.c_str()) != 0) {
    throw ErrorAt("replace", place.full(), errno);
  }
  temporary.Release();
  return true;
}

bool RemoveFile(const Place& place) {
  const Parent target = ParentOf(place);
  const FileDescriptor directory = OpenDirectory(target.directory, false);
  if (!directory.is_open()) return false;
  const std::optional<struct stat> present = StatEntry(directory.get(), target.name.c_str(), place.full());
  if (!present) return false;
  if (!S_ISREG(present->st_mode)) throw IoError(NotARegularFileMessage(place, KindOf(present->st_mode)));
  if (::unlinkat(directory.get(), target.name.c_str(), 0) == 0) return true;
  if (errno == ENOENT) return false;
  throw ErrorAt("remove", place.full(), errno);
}

std::vector<DirectoryEntry> ListDirectory(const Place& place) {
  std::vector<DirectoryEntry> entries;
  FileDescriptor directory = OpenDirectory(place, false);
  if (!directory.is_open()) return entries;
  const int fd = directory.get();
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) throw ErrorAt("list", place.full(), errno);
  directory.Release();  // the stream owns it now
  const std::unique_ptr<DIR, int (*)(DIR*)> owned(stream, ::closedir);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      if (errno != 0) throw ErrorAt("list", place.full(), errno);
      return entries;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::kOther;
    switch (entry->d_type) {
      case DT_REG: kind = EntryKind::kRegularFile; break;
      case DT_DIR: kind = EntryKind::kDirectory; break;
      case DT_LNK: kind = EntryKind::kSymbolicLink; break;
      case DT_UNKNOWN: {
        const std::optional<struct stat> status = StatEntry(fd, entry->d_name, place.full() / entry->d_name);
        if (!status) continue;  // gone since
        kind = KindOf(status->st_mode);
        break;
      }
      default: break;
    }
    entries.push_back({std::string(name), kind});
  }
}

void Sleep(std::chrono::seconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace deze::platform
