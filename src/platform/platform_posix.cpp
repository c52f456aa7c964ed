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
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "platform/platform.h"
#include "platform/publication_steps.h"
#include "platform/temporary_names.h"

namespace deze::platform {
namespace {

namespace fs = std::filesystem;

std::string SystemMessage(int error_number) { return std::system_category().message(error_number); }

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
    if (is_open()) ::close(fd_);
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

// Makes a change to the entries of `directory` (a rename, a link, a
// removal, a new directory) durable: until then it lives only in memory,
// and a power cut undoes it although the command succeeded. A file system
// that cannot flush a directory (it answers EINVAL) offers nothing more.
void SyncDirectory(int directory, const fs::path& path) {
  if (::fsync(directory) != 0 && errno != EINVAL) throw ErrorAt("flush the directory", path, errno);
}

// Creates `path` and its missing parents, each durably in its parent.
void CreateDirectoriesDurably(const fs::path& path) {
  fs::path reached;
  for (const fs::path& component : path) {
    const fs::path parent = reached.empty() ? fs::path(".") : reached;
    reached /= component;
    if (::mkdir(reached.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      throw ErrorAt("create the directory", reached, errno);
    }
    FileDescriptor parent_directory(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent_directory.is_open()) throw ErrorAt("open the directory", parent, errno);
    SyncDirectory(parent_directory.get(), parent);
  }
}

// The directory at `place`, each component below the root opened without
// following links. Missing directories are created, durably, when `create`
// is set; otherwise a missing one gives a closed descriptor.
FileDescriptor OpenDirectory(const Place& place, bool create) {
  if (create) CreateDirectoriesDurably(place.root);
  FileDescriptor directory(::open(place.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.is_open()) {
    if (errno == ENOENT && !create) return directory;
    throw ErrorAt("open the directory", place.root, errno);
  }
  Place reached{place.root, {}};
  for (const fs::path& component : place.below) {
    reached.below /= component;
    const auto open_step = [&] {
      return FileDescriptor(::openat(directory.get(), component.c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    };
    FileDescriptor next = open_step();
    if (!next.is_open() && errno == ENOENT && create) {
      if (::mkdirat(directory.get(), component.c_str(), 0777) == 0) {
        SyncDirectory(directory.get(), reached.full().parent_path());
      } else if (errno != EEXIST) {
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

// The files that an interrupt or a termination request must remove before
// the process ends: a temporary file, and the claims this process holds
// (on a name, and on the taking over of a claim). Each is removed only while
// it is still this process's: a temporary file while it is the file created
// (device and inode), a claim while it holds this process's record. Set
// and cleared only with those signals blocked.
constexpr std::size_t kMaxClaimRecord = 256;
struct PendingRemoval {
  volatile sig_atomic_t active = 0;
  int directory = -1;
  dev_t device = 0;
  ino_t inode = 0;
  char record[kMaxClaimRecord] = {};
  std::size_t record_size = 0;  // 0: a temporary file
  char name[NAME_MAX + 1] = {};
};
constexpr int kTemporarySlot = 0;
constexpr int kFirstClaimSlot = 1;
PendingRemoval pending_removals[3];

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Removes `name` from `directory` if it is still the file (device, inode)
// that was created there. Safe in a signal handler.
void RemoveIfSame(int directory, const char* name, dev_t device, ino_t inode) {
  struct stat now {};
  if (::fstatat(directory, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == device &&
      now.st_ino == inode) {
    ::unlinkat(directory, name, 0);
  }
}

// Removes `name` from `directory` if it holds exactly `record`. Safe in a
// signal handler.
void RemoveIfHolding(int directory, const char* name, const char* record, std::size_t size) {
  const int file = ::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return;
  char held[kMaxClaimRecord + 1];
  std::size_t count = 0;
  for (;;) {
    const ssize_t got = ::read(file, held + count, sizeof held - count);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    count += static_cast<std::size_t>(got);
    if (count == sizeof held) break;
  }
  ::close(file);
  if (count == size && std::memcmp(held, record, size) == 0) ::unlinkat(directory, name, 0);
}

void RemovePending(const PendingRemoval& pending) {
  if (pending.record_size != 0) {
    RemoveIfHolding(pending.directory, pending.name, pending.record, pending.record_size);
  } else {
    RemoveIfSame(pending.directory, pending.name, pending.device, pending.inode);
  }
}

void RemovePendingThenDie(int signal_number) {
  for (const PendingRemoval& pending : pending_removals) {
    if (pending.active) RemovePending(pending);
  }
  // The default action ends the process once this handler returns and the
  // signal is unblocked, so the parent sees the signal it sent.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Installs the handlers once; a signal that the parent told us to ignore
// stays ignored. A file-size limit no longer kills the process: the write
// past it fails with its cause, and the temporary file goes as on any
// failure.
void InstallCleanupHandlers() {
  static const bool installed = [] {
    for (const int signal_number : kCleanupSignals) {
      struct sigaction current {};
      if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
        continue;
      struct sigaction action {};
      action.sa_handler = RemovePendingThenDie;
      sigemptyset(&action.sa_mask);
      ::sigaction(signal_number, &action, nullptr);
    }
    ::signal(SIGXFSZ, SIG_IGN);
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

// A name this process created in a directory, removed unless Release()
// hands it over: when it goes out of scope on any path, and on an interrupt
// or a termination request, but only while the entry is still the one
// created.
class OwnedName {
 public:
  OwnedName(int directory, std::string name, const struct stat& created, int slot)
      : directory_(directory),
        name_(std::move(name)),
        device_(created.st_dev),
        inode_(created.st_ino),
        slot_(slot) {
    CleanupSignalsBlocked blocked;
    PendingRemoval& pending = pending_removals[slot_];
    pending.directory = directory_;
    pending.device = device_;
    pending.inode = inode_;
    std::snprintf(pending.name, sizeof pending.name, "%s", name_.c_str());
    pending.active = 1;
  }
  OwnedName(const OwnedName&) = delete;
  OwnedName& operator=(const OwnedName&) = delete;
  ~OwnedName() {
    CleanupSignalsBlocked blocked;
    if (!released_) RemoveIfSame(directory_, name_.c_str(), device_, inode_);
    pending_removals[slot_].active = 0;
  }

  const std::string& name() const { return name_; }

  void Release() {
    CleanupSignalsBlocked blocked;
    released_ = true;
    pending_removals[slot_].active = 0;
  }

 private:
  int directory_;
  std::string name_;
  dev_t device_;
  ino_t inode_;
  int slot_;
  bool released_ = false;
};

// Creates `name` in `directory` exclusively; a closed descriptor with errno
// set when it cannot.
FileDescriptor CreateExclusively(int directory, const std::string& name, int access) {
  return FileDescriptor(
      ::openat(directory, name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

struct stat StatOpen(const FileDescriptor& file, const fs::path& path) {
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) throw ErrorAt("inspect", path, errno);
  return status;
}

// A new file beside a target, open for reading and writing. Failures name
// the target, the temporary file after it.
class PosixTemporaryFile final : public TemporaryFile {
 public:
  // `file` is open, just created as `name` in `directory`; from here on it
  // is removed unless published.
  PosixTemporaryFile(FileDescriptor file, int directory, const std::string& name,
                     const Place& target)
      : target_(target.full()), file_(std::move(file)) {
    owned_.emplace(directory, name, StatOpen(file_, target_.parent_path() / name), kTemporarySlot);
  }

  const std::string& name() const { return owned_->name(); }
  void Release() { owned_->Release(); }

  void Write(std::string_view bytes) override {
    if (const int error = WriteAll(file_.get(), bytes)) throw Error("write", error);
  }

  // Only a privileged process may give a file away; for any other, the new
  // file stays its own, as any file it creates would.
  void TakeOver(const PresentEntry& replaced) override {
    if (::fchmod(file_.get(), replaced.permissions) != 0)
      throw Error("set the permissions of", errno);
    if (replaced.user == ::geteuid() && replaced.group == ::getegid()) return;
    if (::fchown(file_.get(), replaced.user, replaced.group) != 0 &&
        (errno != EPERM || ::geteuid() == 0)) {
      throw Error("set the owner of", errno);
    }
    // Changing the owner clears set-user-ID and set-group-ID bits; put back
    // what the replaced file had.
    if (::fchmod(file_.get(), replaced.permissions) != 0)
      throw Error("set the permissions of", errno);
  }

  void Finish() override {
    if (::fsync(file_.get()) != 0) throw Error("flush", errno);
    if (file_.Close() != 0) throw Error("close", errno);
  }

 private:
  // "cannot <action> <target>: <cause> (temporary file <name>)".
  IoError Error(std::string_view action, int error_number) const {
    return IoError("cannot " + std::string(action) + " " + Utf8FromPath(target_) + ": " +
                   SystemMessage(error_number) + " (temporary file " + name() + ")");
  }

  fs::path target_;
  FileDescriptor file_;
  std::optional<OwnedName> owned_;  // declared after file_: removed before it closes
};

// Removes what earlier runs left behind when they were killed: temporary
// files of `target`'s kind, untouched for a long time. Housekeeping only; a
// failure here is no failure of the publication.
void RemoveAbandonedTemporariesIn(int directory, const NameRule& published_names) {
  FileDescriptor listed(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listed.is_open()) return;
  DIR* stream = ::fdopendir(listed.get());
  if (stream == nullptr) return;
  listed.Release();  // the stream owns it now
  const std::time_t abandoned_before =
      std::time(nullptr) -
      std::chrono::duration_cast<std::chrono::seconds>(kAbandonedTemporaryAge).count();
  while (const dirent* entry = ::readdir(stream)) {
    if (!IsLeftoverOfPublication(entry->d_name, published_names)) continue;
    struct stat status {};
    if (::fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && status.st_mtime < abandoned_before) {
      ::unlinkat(directory, entry->d_name, 0);
    }
  }
  ::closedir(stream);
}

bool IsUnsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
         error == EPERM;
}

// Renames `from` to `to` in `directory`, failing when `to` exists; EINVAL
// where the system or the file system has no such rename.
int RenameWithoutReplacing(int directory, const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  return ::renameat2(directory, from, directory, to, RENAME_NOREPLACE);
#else
  (void)directory, (void)from, (void)to;
  errno = EINVAL;
  return -1;
#endif
}

class PosixPublicationDirectory final : public PublicationDirectory {
 public:
  PosixPublicationDirectory(FileDescriptor directory, const Place& place)
      : directory_(std::move(directory)), place_(place) {}

  void RemoveAbandonedTemporaries(const NameRule& published_names) noexcept override {
    RemoveAbandonedTemporariesIn(directory_.get(), published_names);
  }

  std::optional<PresentEntry> Look(const std::string& name) const override {
    const std::optional<struct stat> status =
        StatEntry(directory_.get(), name.c_str(), Target(name).full());
    if (!status) return std::nullopt;
    return PresentEntry{
        KindOf(status->st_mode), static_cast<std::uint32_t>(status->st_mode & 07777),
        static_cast<std::uint32_t>(status->st_uid), static_cast<std::uint32_t>(status->st_gid)};
  }

  std::unique_ptr<TemporaryFile> CreateTemporary(const std::string& temporary_name,
                                                 const std::string& name,
                                                 bool last_attempt) override {
    InstallCleanupHandlers();
    CleanupSignalsBlocked blocked;
    FileDescriptor file = CreateExclusively(directory_.get(), temporary_name, O_RDWR);
    if (!file.is_open()) {
      if (errno == EEXIST && !last_attempt) return nullptr;
      throw ErrorAt("create a temporary file in", place_.full(), errno);
    }
    return std::make_unique<PosixTemporaryFile>(std::move(file), directory_.get(), temporary_name,
                                                Target(name));
  }

  void Replace(TemporaryFile& file, const std::string& name) override {
    auto& temporary = static_cast<PosixTemporaryFile&>(file);
    if (::renameat(directory_.get(), temporary.name().c_str(), directory_.get(), name.c_str()) !=
        0) {
      throw ErrorAt("replace", Target(name).full(), errno);
    }
    temporary.Release();
  }

  Outcome PublishWithoutOverwriting(TemporaryFile& file, const std::string& name) override {
    auto& temporary = static_cast<PosixTemporaryFile&>(file);
    if (RenameWithoutReplacing(directory_.get(), temporary.name().c_str(), name.c_str()) == 0) {
      temporary.Release();
      return Outcome::kPublished;
    }
    if (errno == EEXIST) return Outcome::kNameTaken;
    if (!IsUnsupported(errno)) throw ErrorAt("create", Target(name).full(), errno);
    // A hard link fails on an existing name as well; the temporary name goes
    // with the guard.
    if (::linkat(directory_.get(), temporary.name().c_str(), directory_.get(), name.c_str(), 0) ==
        0) {
      return Outcome::kPublished;
    }
    if (errno == EEXIST) return Outcome::kNameTaken;
    if (!IsUnsupported(errno)) throw ErrorAt("create", Target(name).full(), errno);
    return Outcome::kNeedsClaim;
  }

  void Flush() override { SyncDirectory(directory_.get(), place_.full()); }

  bool Remove(const std::string& name) override {
    if (::unlinkat(directory_.get(), name.c_str(), 0) == 0) {
      SyncDirectory(directory_.get(), place_.full());
      return true;
    }
    if (errno == ENOENT) return false;
    throw ErrorAt("remove", Target(name).full(), errno);
  }

  bool CreateClaim(const std::string& name, std::string_view record) override {
    InstallCleanupHandlers();
    CleanupSignalsBlocked blocked;
    FileDescriptor claim = CreateExclusively(directory_.get(), name, O_WRONLY);
    if (!claim.is_open()) {
      if (errno == EEXIST) return false;
      throw ErrorAt("claim the name", Target(name).full(), errno);
    }
    const int error = record.size() > kMaxClaimRecord ? EOVERFLOW : WriteAll(claim.get(), record);
    if (error != 0 || claim.Close() != 0) {
      const int cause = error != 0 ? error : errno;
      ::unlinkat(directory_.get(), name.c_str(), 0);
      throw ErrorAt("claim the name", Target(name).full(), cause);
    }
    for (int slot = kFirstClaimSlot; slot < static_cast<int>(std::size(pending_removals)); ++slot) {
      PendingRemoval& pending = pending_removals[slot];
      if (pending.active) continue;
      pending.directory = directory_.get();
      std::memcpy(pending.record, record.data(), record.size());
      pending.record_size = record.size();
      std::snprintf(pending.name, sizeof pending.name, "%s", name.c_str());
      pending.active = 1;
      break;
    }
    return true;
  }

  std::optional<std::string> ReadClaim(const std::string& name) const override {
    const fs::path path = Target(name).full();
    FileDescriptor claim(
        ::openat(directory_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!claim.is_open()) {
      if (errno == ENOENT) return std::nullopt;
      if (errno == ELOOP)
        throw IoError(NotARegularFileMessage(Target(name), EntryKind::kSymbolicLink));
      throw ErrorAt("read the claim", path, errno);
    }
    const struct stat status = StatOpen(claim, path);
    if (!S_ISREG(status.st_mode))
      throw IoError(NotARegularFileMessage(Target(name), KindOf(status.st_mode)));
    std::string record(kMaxClaimRecord + 1, '\0');
    std::size_t count = 0;
    while (count < record.size()) {
      const ssize_t got = ReadSome(claim.get(), {record.data() + count, record.size() - count});
      if (got < 0) throw ErrorAt("read the claim", path, errno);
      if (got == 0) break;
      count += static_cast<std::size_t>(got);
    }
    record.resize(count);
    return record;
  }

  void RemoveClaim(const std::string& name, std::string_view record) noexcept override {
    CleanupSignalsBlocked blocked;
    RemoveIfHolding(directory_.get(), name.c_str(), record.data(), record.size());
    for (PendingRemoval& pending : pending_removals) {
      if (pending.active && pending.record_size != 0 && pending.directory == directory_.get() &&
          name == pending.name) {
        pending.active = 0;
      }
    }
  }

 private:
  Place Target(const std::string& name) const { return {place_.root, place_.below / name}; }

  FileDescriptor directory_;
  Place place_;
};

}  // namespace

std::string ThisHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::uint64_t ThisProcessId() { return static_cast<std::uint64_t>(::getpid()); }

// Signal 0 asks only whether the process exists; EPERM says it does (as
// another user's).
bool ProcessIsRunning(std::uint64_t id) {
  if (id == 0 || id > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return true;
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
}

std::optional<std::string> GetEnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

fs::path UserHomeDirectory() { return fs::path(GetEnvironmentVariable("HOME").value_or("")); }

void WriteToStdout(std::string_view bytes) {
  if (const int error = WriteAll(STDOUT_FILENO, bytes)) {
    throw IoError("cannot write to standard output: " + SystemMessage(error));
  }
}

void WriteToStderr(std::string_view text) noexcept { (void)WriteAll(STDERR_FILENO, text); }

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
  // Looked at before opening, so that a device or FIFO already there is
  // refused unopened. One swapped in after the look is opened (O_NONBLOCK
  // keeps a FIFO from blocking that) and refused by the check after it.
  struct stat status {};
  const int looked = place.below.empty() ? ::stat(place.root.c_str(), &status)
                                         : ::fstatat(directory.get(), parent.name.c_str(), &status,
                                                     AT_SYMLINK_NOFOLLOW);
  if (looked != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw ErrorAt("open", place.full(), errno);
  }
  if (!S_ISREG(status.st_mode))
    throw IoError(NotARegularFileMessage(place, KindOf(status.st_mode)));

  FileDescriptor file(open_entry(O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.is_open()) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) throw IoError(NotARegularFileMessage(place, EntryKind::kSymbolicLink));
    throw ErrorAt("open", place.full(), errno);
  }
  if (::fstat(file.get(), &status) != 0) throw ErrorAt("inspect", place.full(), errno);
  if (!S_ISREG(status.st_mode))
    throw IoError(NotARegularFileMessage(place, KindOf(status.st_mode)));
  return FileReader(file.Release(), place.full(), static_cast<std::uint64_t>(status.st_size));
}

std::string_view FileReader::Read(std::span<char> buffer) {
  const ssize_t count = ReadSome(file_, buffer);
  if (count < 0) throw ErrorAt("read", path_, errno);
  return {buffer.data(), static_cast<std::size_t>(count)};
}

std::unique_ptr<PublicationDirectory> PublicationDirectory::Open(const Place& place, bool create) {
  FileDescriptor directory = OpenDirectory(place, create);
  if (!directory.is_open()) return nullptr;
  return std::make_unique<PosixPublicationDirectory>(std::move(directory), place);
}

std::vector<DirectoryEntry> ListDirectory(const Place& place) {
  FileDescriptor directory = OpenDirectory(place, false);
  if (!directory.is_open()) return {};
  const int fd = directory.get();
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) throw ErrorAt("list", place.full(), errno);
  directory.Release();  // the stream owns it now
  const std::unique_ptr<DIR, int (*)(DIR*)> owned(stream, ::closedir);
  std::vector<DirectoryEntry> entries;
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
      case DT_REG:
        kind = EntryKind::kRegularFile;
        break;
      case DT_DIR:
        kind = EntryKind::kDirectory;
        break;
      case DT_LNK:
        kind = EntryKind::kSymbolicLink;
        break;
      case DT_UNKNOWN: {
        const std::optional<struct stat> status =
            StatEntry(fd, entry->d_name, place.full() / entry->d_name);
        if (!status) continue;  // gone since
        kind = KindOf(status->st_mode);
        break;
      }
      default:
        break;
    }
    entries.push_back({std::string(name), kind});
  }
}

}  // namespace deze::platform
