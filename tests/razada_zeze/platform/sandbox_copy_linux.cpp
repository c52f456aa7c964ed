// A sandbox's tree copied with the *at calls, each step relative to a
// directory already open and checked: no path is resolved twice and no link
// followed, so a tool that swaps a directory for a link while the copy runs
// gets its link copied, never what it points at.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/sandbox_copy.h"
#include "platform/sandbox_copy_ledger.h"
#include "platform/unique_fd_posix.h"
#include "platform/write_all_posix.h"

namespace platform {
namespace {

constexpr int kOpenDirectory = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::size_t kCopyBufferSize = 64 * 1024;

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

std::string_view SpecialKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "of an unknown kind";
}

// The mount an open directory lies on: a bind mount of the sandbox's own file
// system has its own, where the device alone cannot tell. Nothing on a kernel
// without mount ids, where the device decides alone.
std::optional<std::uint64_t> MountOf(int fd) {
  struct statx status;
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &status) != 0 ||
      (status.stx_mask & STATX_MNT_ID) == 0) {
    return std::nullopt;
  }
  return status.stx_mnt_id;
}

bool SameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A directory of the sandbox being copied, and its copy.
struct Level {
  std::unique_ptr<DIR, DirectoryCloser> source;
  UniqueFd target;
  std::string relative;  // below the sandbox, "" for the root
  mode_t mode = 0;
};

class TreeCopy {
 public:
  TreeCopy(std::filesystem::path sandbox, std::filesystem::path copy, std::uint64_t limit)
      : sandbox_(std::move(sandbox)), copy_(std::move(copy)), ledger_(limit) {}

  SandboxCopy Run() {
    Start();
    while (!levels_.empty() && !ledger_.stopped()) CopyNextEntry();
    levels_.clear();
    WriteSkippedList();
    return ledger_.Result();
  }

 private:
  // Opens the sandbox and makes the copy's root, which then is the first level.
  void Start() {
    std::error_code error;
    std::filesystem::create_directories(copy_.parent_path(), error);
    if (error) {
      ledger_.Stop("cannot create " + copy_.parent_path().string() + ": " + error.message());
      return;
    }
    UniqueFd source(::open(sandbox_.c_str(), kOpenDirectory));
    struct stat status;
    if (!source.is_open() || ::fstat(source.get(), &status) != 0) {
      ledger_.Stop("cannot open " + sandbox_.string() + ": " + std::strerror(errno));
      return;
    }
    root_device_ = status.st_dev;
    root_mount_ = MountOf(source.get());
    if (::mkdir(copy_.c_str(), S_IRWXU) != 0) {
      ledger_.Stop("cannot create " + copy_.string() + ": " + std::strerror(errno));
      return;
    }
    root_target_ = UniqueFd(::open(copy_.c_str(), kOpenDirectory));
    if (!root_target_.is_open()) {
      ledger_.Stop("cannot open " + copy_.string() + ": " + std::strerror(errno));
      return;
    }
    ledger_.Made();
    UniqueFd target(::dup(root_target_.get()));
    if (!target.is_open()) {
      ledger_.Stop("cannot copy into " + copy_.string() + ": " + std::strerror(errno));
      return;
    }
    Enter(std::move(source), std::move(target), "", status.st_mode);
  }

  void Enter(UniqueFd source, UniqueFd target, std::string relative, mode_t mode) {
    DIR* directory = ::fdopendir(source.get());
    if (directory == nullptr) {
      ledger_.Skip(relative, std::string("cannot be read: ") + std::strerror(errno));
      return;
    }
    source.release();
    Level& level = levels_.emplace_back();
    level.source.reset(directory);
    level.target = std::move(target);
    level.relative = std::move(relative);
    level.mode = mode;
  }

  void Leave() {
    Level& level = levels_.back();
    // The tool's permission bits, opened up for the owner so that the copy
    // can be looked at and removed.
    if (!level.relative.empty()) ::fchmod(level.target.get(), (level.mode & 0777) | S_IRWXU);
    levels_.pop_back();
  }

  void CopyNextEntry() {
    Level& level = levels_.back();
    errno = 0;
    const dirent* entry = ::readdir(level.source.get());
    if (entry == nullptr) {
      if (errno != 0) {
        ledger_.Skip(level.relative,
                     std::string("could not be read to the end: ") + std::strerror(errno));
      }
      Leave();
      return;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") return;
    const std::string relative =
        level.relative.empty() ? std::string(name) : level.relative + "/" + std::string(name);
    // Every entry costs at least a block, listed or copied: the walk ends.
    if (!ledger_.PayEntry(relative)) return;
    struct stat status;
    if (::fstatat(dirfd(level.source.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        ledger_.Skip(relative, std::string("cannot be read: ") + std::strerror(errno));
      }
      return;
    }
    if (S_ISDIR(status.st_mode)) {
      CopyDirectory(level, entry->d_name, relative, status);
    } else if (S_ISREG(status.st_mode)) {
      CopyFile(level, entry->d_name, relative, status);
    } else if (S_ISLNK(status.st_mode)) {
      CopyLink(level, entry->d_name, relative, status);
    } else {
      ledger_.Skip(relative, std::string("it is ") + std::string(SpecialKind(status.st_mode)));
    }
  }

  void CopyDirectory(Level& parent, const char* name, const std::string& relative,
                     const struct stat& status) {
    if (status.st_dev != root_device_) {
      ledger_.Skip(relative, "another file system is mounted here");
      return;
    }
    if (static_cast<int>(levels_.size()) > kSandboxCopyDepth) {
      ledger_.SkipTooDeep(relative);
      return;
    }
    UniqueFd source(::openat(dirfd(parent.source.get()), name, kOpenDirectory));
    struct stat opened;
    if (!source.is_open() || ::fstat(source.get(), &opened) != 0 || !SameEntry(opened, status)) {
      ledger_.Skip(relative, source.is_open()
                                 ? std::string("it changed while it was copied")
                                 : std::string("cannot be opened: ") + std::strerror(errno));
      return;
    }
    if (const std::optional<std::uint64_t> mount = MountOf(source.get());
        mount && root_mount_ && *mount != *root_mount_) {
      ledger_.Skip(relative, "another file system is mounted here");
      return;
    }
    if (::mkdirat(parent.target.get(), name, S_IRWXU) != 0) return TargetFailed(relative);
    UniqueFd target(::openat(parent.target.get(), name, kOpenDirectory));
    if (!target.is_open()) return TargetFailed(relative);
    ledger_.Copied();
    Enter(std::move(source), std::move(target), relative, status.st_mode);
  }

  void CopyFile(Level& parent, const char* name, const std::string& relative,
                const struct stat& status) {
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (!ledger_.PayFile(relative, size)) return;
    // Without blocking: a FIFO swapped in after the check must not hold the copy up.
    UniqueFd source(::openat(dirfd(parent.source.get()), name,
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened;
    if (!source.is_open() || ::fstat(source.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        !SameEntry(opened, status)) {
      ledger_.Skip(relative, source.is_open()
                                 ? std::string("it changed while it was copied")
                                 : std::string("cannot be opened: ") + std::strerror(errno));
      return;
    }
    UniqueFd target(::openat(parent.target.get(), name,
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             S_IRUSR | S_IWUSR));
    if (!target.is_open()) return TargetFailed(relative);
    // No more than was paid for, should the file have grown.
    std::uint64_t left = size;
    auto buffer = std::make_unique_for_overwrite<char[]>(kCopyBufferSize);
    while (left > 0) {
      const ssize_t got =
          ::read(source.get(), buffer.get(), std::min<std::uint64_t>(left, kCopyBufferSize));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        ledger_.Skip(relative,
                     std::string("could not be read to the end: ") + std::strerror(errno));
        break;
      }
      if (got == 0) break;
      if (WriteAll(target.get(), {buffer.get(), static_cast<std::size_t>(got)}) != 0) {
        return TargetFailed(relative);
      }
      left -= static_cast<std::uint64_t>(got);
    }
    ::fchmod(target.get(), (status.st_mode & 0777) | S_IRUSR | S_IWUSR);
    ledger_.Copied();
  }

  void CopyLink(Level& parent, const char* name, const std::string& relative,
                const struct stat& status) {
    // A link's target is at most a path's length; a longer one cannot be made.
    std::string target(static_cast<std::size_t>(std::min<off_t>(status.st_size, PATH_MAX)) + 1,
                       '\0');
    const ssize_t length =
        ::readlinkat(dirfd(parent.source.get()), name, target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
      ledger_.Skip(relative, length < 0 ? std::string("cannot be read: ") + std::strerror(errno)
                                        : std::string("it changed while it was copied"));
      return;
    }
    target.resize(static_cast<std::size_t>(length));
    if (::symlinkat(target.c_str(), parent.target.get(), name) != 0) return TargetFailed(relative);
    ledger_.Copied();
  }

  // The copy itself cannot be written (a full disk): nothing more is tried.
  void TargetFailed(const std::string& relative) {
    ledger_.Stop("cannot write " + (copy_ / relative).string() + ": " + std::strerror(errno));
  }

  // Exclusive: a SKIPPED the tool made itself is copied as it was and never
  // mixed with the list.
  void WriteSkippedList() {
    const std::string text = ledger_.SkippedText();
    if (text.empty() || !root_target_.is_open()) return;
    UniqueFd list(::openat(root_target_.get(), kSkippedListName,
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH));
    const int error = list.is_open() ? WriteAll(list.get(), text) : errno;
    if (error != 0) {
      ledger_.ListNotWritten((copy_ / kSkippedListName).string(), std::strerror(error));
    }
  }

  std::filesystem::path sandbox_;
  std::filesystem::path copy_;
  dev_t root_device_ = 0;
  std::optional<std::uint64_t> root_mount_;
  UniqueFd root_target_;
  std::vector<Level> levels_;
  CopyLedger ledger_;
};

}  // namespace

SandboxCopy CopySandbox(const std::filesystem::path& sandbox, const std::filesystem::path& copy,
                        std::uint64_t limit) {
  return TreeCopy(sandbox, copy, limit).Run();
}

}  // namespace platform
