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
#include <optional>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "frame/sandbox_copy.h"
#include "frame/size_text.h"

namespace frame {
namespace {

constexpr int kOpenDirectory = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::size_t kCopyBufferSize = 64 * 1024;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

// A name as one line of the SKIPPED list: control bytes and the backslash
// as \xHH, so that a name holding a line feed stays on its line.
std::string ListedName(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string listed;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '\\') {
      listed += "\\x";
      listed += kHex[byte >> 4];
      listed += kHex[byte & 0xF];
    } else {
      listed += c;
    }
  }
  return listed;
}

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

// Every byte, however the system splits the write.
int WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

// A directory of the sandbox being copied, and its copy.
struct Level {
  std::unique_ptr<DIR, DirectoryCloser> source;
  Descriptor target;
  std::string relative;  // below the sandbox, "" for the root
  mode_t mode = 0;
};

class TreeCopy {
 public:
  TreeCopy(std::filesystem::path sandbox, std::filesystem::path copy, std::uint64_t limit)
      : sandbox_(std::move(sandbox)), copy_(std::move(copy)), limit_(limit) {}

  SandboxCopy Run() {
    Start();
    while (!levels_.empty() && !stopped_) CopyNextEntry();
    levels_.clear();
    WriteSkippedList();
    result_.skipped = skipped_.size();
    return std::move(result_);
  }

 private:
  // Opens the sandbox and makes the copy's root, which then is the first level.
  void Start() {
    std::error_code error;
    std::filesystem::create_directories(copy_.parent_path(), error);
    if (error) {
      Stop("cannot create " + copy_.parent_path().string() + ": " + error.message());
      return;
    }
    Descriptor source(::open(sandbox_.c_str(), kOpenDirectory));
    struct stat status;
    if (!source.is_open() || ::fstat(source.get(), &status) != 0) {
      Stop("cannot open " + sandbox_.string() + ": " + std::strerror(errno));
      return;
    }
    root_device_ = status.st_dev;
    root_mount_ = MountOf(source.get());
    if (::mkdir(copy_.c_str(), S_IRWXU) != 0) {
      Stop("cannot create " + copy_.string() + ": " + std::strerror(errno));
      return;
    }
    root_target_ = Descriptor(::open(copy_.c_str(), kOpenDirectory));
    if (!root_target_.is_open()) {
      Stop("cannot open " + copy_.string() + ": " + std::strerror(errno));
      return;
    }
    result_.made = true;
    Descriptor target(::dup(root_target_.get()));
    if (!target.is_open()) {
      Stop("cannot copy into " + copy_.string() + ": " + std::strerror(errno));
      return;
    }
    Enter(std::move(source), std::move(target), "", status.st_mode);
  }

  void Enter(Descriptor source, Descriptor target, std::string relative, mode_t mode) {
    DIR* directory = ::fdopendir(source.get());
    if (directory == nullptr) {
      Skip(relative, std::string("cannot be read: ") + std::strerror(errno));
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
      if (errno != 0) Skip(level.relative, std::string("could not be read to the end: ") + std::strerror(errno));
      Leave();
      return;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") return;
    const std::string relative = level.relative.empty() ? std::string(name)
                                                        : level.relative + "/" + std::string(name);
    // Every entry costs at least a block, listed or copied: the walk ends.
    if (!Pay(kSandboxCopyBlock)) {
      result_.limit_reached = true;
      stopped_ = true;
      skipped_.push_back(ListedName(relative) + ": the copy reached its bound of " +
                         SizeText(static_cast<std::size_t>(limit_)) + " here; this entry and those after it were not copied");
      return;
    }
    struct stat status;
    if (::fstatat(dirfd(level.source.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) Skip(relative, std::string("cannot be read: ") + std::strerror(errno));
      return;
    }
    if (S_ISDIR(status.st_mode)) {
      CopyDirectory(level, entry->d_name, relative, status);
    } else if (S_ISREG(status.st_mode)) {
      CopyFile(level, entry->d_name, relative, status);
    } else if (S_ISLNK(status.st_mode)) {
      CopyLink(level, entry->d_name, relative, status);
    } else {
      Skip(relative, std::string("it is ") + std::string(SpecialKind(status.st_mode)));
    }
  }

  void CopyDirectory(Level& parent, const char* name, const std::string& relative,
                     const struct stat& status) {
    if (status.st_dev != root_device_) {
      Skip(relative, "another file system is mounted here");
      return;
    }
    if (static_cast<int>(levels_.size()) > kSandboxCopyDepth) {
      Skip(relative, "a directory deeper than " + std::to_string(kSandboxCopyDepth) +
                         " levels; nothing below it was copied");
      return;
    }
    Descriptor source(::openat(dirfd(parent.source.get()), name, kOpenDirectory));
    struct stat opened;
    if (!source.is_open() || ::fstat(source.get(), &opened) != 0 || !SameEntry(opened, status)) {
      Skip(relative, source.is_open() ? std::string("it changed while it was copied")
                                      : std::string("cannot be opened: ") + std::strerror(errno));
      return;
    }
    if (const std::optional<std::uint64_t> mount = MountOf(source.get());
        mount && root_mount_ && *mount != *root_mount_) {
      Skip(relative, "another file system is mounted here");
      return;
    }
    if (::mkdirat(parent.target.get(), name, S_IRWXU) != 0) return TargetFailed(relative);
    Descriptor target(::openat(parent.target.get(), name, kOpenDirectory));
    if (!target.is_open()) return TargetFailed(relative);
    ++result_.entries;
    Enter(std::move(source), std::move(target), relative, status.st_mode);
  }

  void CopyFile(Level& parent, const char* name, const std::string& relative,
                const struct stat& status) {
    const auto size = static_cast<std::uint64_t>(status.st_size);
    const std::uint64_t blocks = std::max<std::uint64_t>(1, (size + kSandboxCopyBlock - 1) / kSandboxCopyBlock);
    if (!Pay((blocks - 1) * kSandboxCopyBlock)) {
      result_.limit_reached = true;
      Skip(relative, std::to_string(size) + " bytes, more than is left of the copy's bound of " +
                         SizeText(static_cast<std::size_t>(limit_)));
      return;
    }
    // Without blocking: a FIFO swapped in after the check must not hold the copy up.
    Descriptor source(::openat(dirfd(parent.source.get()), name,
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened;
    if (!source.is_open() || ::fstat(source.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        !SameEntry(opened, status)) {
      Skip(relative, source.is_open() ? std::string("it changed while it was copied")
                                      : std::string("cannot be opened: ") + std::strerror(errno));
      return;
    }
    Descriptor target(::openat(parent.target.get(), name,
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!target.is_open()) return TargetFailed(relative);
    // No more than was paid for, should the file have grown.
    std::uint64_t left = size;
    auto buffer = std::make_unique_for_overwrite<char[]>(kCopyBufferSize);
    while (left > 0) {
      const ssize_t got = ::read(source.get(), buffer.get(), std::min<std::uint64_t>(left, kCopyBufferSize));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        Skip(relative, std::string("could not be read to the end: ") + std::strerror(errno));
        break;
      }
      if (got == 0) break;
      if (WriteAll(target.get(), buffer.get(), static_cast<std::size_t>(got)) != 0) {
        return TargetFailed(relative);
      }
      left -= static_cast<std::uint64_t>(got);
    }
    ::fchmod(target.get(), (status.st_mode & 0777) | S_IRUSR | S_IWUSR);
    ++result_.entries;
  }

  void CopyLink(Level& parent, const char* name, const std::string& relative,
                const struct stat& status) {
    // A link's target is at most a path's length; a longer one cannot be made.
    std::string target(static_cast<std::size_t>(std::min<off_t>(status.st_size, PATH_MAX)) + 1, '\0');
    const ssize_t length = ::readlinkat(dirfd(parent.source.get()), name, target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
      Skip(relative, length < 0 ? std::string("cannot be read: ") + std::strerror(errno)
                                : std::string("it changed while it was copied"));
      return;
    }
    target.resize(static_cast<std::size_t>(length));
    if (::symlinkat(target.c_str(), parent.target.get(), name) != 0) return TargetFailed(relative);
    ++result_.entries;
  }

  // The copy itself cannot be written (a full disk): nothing more is tried.
  void TargetFailed(const std::string& relative) {
    Stop("cannot write " + (copy_ / relative).string() + ": " + std::strerror(errno));
  }

  bool Stop(std::string why) {
    if (!result_.error) result_.error = std::move(why);
    stopped_ = true;
    return false;
  }

  bool Pay(std::uint64_t bytes) {
    if (bytes > limit_ - result_.bytes) return false;
    result_.bytes += bytes;
    return true;
  }

  void Skip(const std::string& relative, const std::string& why) {
    skipped_.push_back(ListedName(relative.empty() ? "." : relative) + ": " + why);
  }

  // Exclusive: a SKIPPED the tool made itself is copied as it was and never
  // mixed with the list.
  void WriteSkippedList() {
    if (skipped_.empty() || !root_target_.is_open()) return;
    std::string text;
    for (const std::string& line : skipped_) text += line + "\n";
    Descriptor list(::openat(root_target_.get(), kSkippedListName,
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH));
    const int error = list.is_open() ? WriteAll(list.get(), text.data(), text.size()) : errno;
    if (error != 0 && !result_.error) {
      result_.error = "cannot list what was not copied in " + (copy_ / kSkippedListName).string() +
                      ": " + std::strerror(error);
    }
  }

  std::filesystem::path sandbox_;
  std::filesystem::path copy_;
  std::uint64_t limit_;
  dev_t root_device_ = 0;
  std::optional<std::uint64_t> root_mount_;
  Descriptor root_target_;
  std::vector<Level> levels_;
  std::vector<std::string> skipped_;
  bool stopped_ = false;
  SandboxCopy result_;
};

}  // namespace

SandboxCopy CopySandbox(const std::filesystem::path& sandbox, const std::filesystem::path& copy,
                        std::uint64_t limit) {
  return TreeCopy(sandbox, copy, limit).Run();
}

}  // namespace frame
