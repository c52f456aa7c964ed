// A sandbox's tree made and removed with the *at calls, each step relative
// to a directory already open: no path is resolved twice, no link followed,
// and removal needs one read of each directory instead of a stat per entry,
// walking the tree without recursion and without leaving its mount.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/sandbox_tree.h"
#include "platform/unique_fd_posix.h"
#include "platform/write_all_posix.h"

namespace platform {
namespace {

constexpr int kOpenDirectory = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Large enough for a sandbox's directories in one read.
constexpr std::size_t kEntryBufferSize = 8 * 1024;

// How often a directory is emptied before it is given up: the second pass
// takes what a writer still in the middle of a system call added.
constexpr int kRemovalPasses = 2;

std::error_code LastError() { return {errno, std::generic_category()}; }

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Where an open directory lies. The mount id tells a bind mount of the same
// file system apart, which the device cannot; on a kernel without it the
// device alone decides.
struct Place {
  dev_t device = 0;
  ino_t inode = 0;
  std::optional<std::uint64_t> mount;

  bool SameMount(const Place& other) const {
    return device == other.device && (!mount || !other.mount || *mount == *other.mount);
  }
  bool SameDirectory(const Place& other) const { return SameMount(other) && inode == other.inode; }
};

std::optional<Place> PlaceOf(int fd) {
  struct statx status;
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_MNT_ID, &status) !=
      0) {
    return std::nullopt;
  }
  Place place;
  place.device = makedev(status.stx_dev_major, status.stx_dev_minor);
  place.inode = status.stx_ino;
  if ((status.stx_mask & STATX_MNT_ID) != 0) place.mount = status.stx_mnt_id;
  return place;
}

// At most this many directories of one removal are open at once, however
// deep the tree: past it the shallowest is closed, and opened again through
// ".." on the way back up.
constexpr std::size_t kOpenDirectories = 16;

// One directory on the way down from the root.
struct Level {
  std::size_t name_start = 0;  // where its name begins in the removal's path
  Place place;
  UniqueFd directory{-1};
  std::unique_ptr<char[]> entries;  // the last read, taken from `next` on
  std::size_t size = 0;
  std::size_t next = 0;
  std::vector<std::string> resisted;  // entries left, not to be tried again
  bool failed = false;                // something in it resisted, and was named
  bool opened_up = false;
  int pass = 1;
};

// One removal, depth first, without recursion: a bounded number of open
// directories and a few words of memory per level. It stays on the root's
// mount: a mount point inside is left with what it holds, nothing outside is
// opened up or removed, and a link goes as itself.
class TreeRemoval {
 public:
  explicit TreeRemoval(std::string root) : path_(std::move(root)) {}

  void Run() {
    if (!EnterRoot()) return;
    while (!levels_.empty()) {
      const char* name = nullptr;
      unsigned char type = DT_UNKNOWN;
      if (!NextEntry(levels_.back(), name, type)) {
        LeaveDirectory();
        continue;
      }
      const std::size_t parent_length = path_.size();
      path_.append("/").append(name);
      if (!RemoveEntry(name, type)) path_.resize(parent_length);
    }
  }

  std::optional<std::string> TakeFailure() { return std::move(failure_); }

 private:
  bool EnterRoot() {
    UniqueFd root(OpenDirectory(AT_FDCWD, path_.c_str(), std::nullopt));
    if (!root.is_open()) {
      const int error = errno;
      if (error == ENOENT) return false;
      // A link or a file stands at the root: it goes as it is.
      if (error == ELOOP || error == ENOTDIR) {
        if (::unlinkat(AT_FDCWD, path_.c_str(), 0) != 0 && errno != ENOENT) Fail(errno);
      } else {
        Fail(error);
      }
      return false;
    }
    const std::optional<Place> place = PlaceOf(root.get());
    if (!place) {
      Fail(errno);
      return false;
    }
    root_ = *place;
    Push(std::move(root), *place, 0);
    return true;
  }

  // The next entry of `level` still to remove; false once there is none.
  bool NextEntry(Level& level, const char*& name, unsigned char& type) {
    for (;;) {
      if (level.next >= level.size) {
        if (!level.entries)
          level.entries = std::make_unique_for_overwrite<char[]>(kEntryBufferSize);
        const ssize_t size =
            ::getdents64(level.directory.get(), level.entries.get(), kEntryBufferSize);
        if (size <= 0) {
          if (size < 0) Resist(level, "", errno);
          return false;
        }
        level.size = static_cast<std::size_t>(size);
        level.next = 0;
      }
      const auto* entry = reinterpret_cast<const dirent64*>(level.entries.get() + level.next);
      level.next += entry->d_reclen;
      if (IsDotOrDotDot(entry->d_name)) continue;
      if (std::find(level.resisted.begin(), level.resisted.end(), entry->d_name) !=
          level.resisted.end()) {
        continue;
      }
      name = entry->d_name;
      type = entry->d_type;
      return true;
    }
  }

  // Removes the entry `name` (at `path_`) of the deepest directory; a
  // directory is entered instead, and then true.
  bool RemoveEntry(const char* name, unsigned char type) {
    Level& parent = levels_.back();
    if (type == DT_UNKNOWN) {
      struct stat status;
      if (::fstatat(parent.directory.get(), name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) Resist(parent, name, errno);
        return false;
      }
      type = S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_DIR) return EnterDirectory(name);
    const int error = Unlink(parent, name, 0);
    // A directory that took the place of a file.
    if (error == EISDIR) return EnterDirectory(name);
    if (error != 0) Resist(parent, name, error);
    return false;
  }

  // Makes the directory `name` of the deepest directory the deepest; false
  // when it is not entered (gone, a link or file that went as such, a mount
  // point, an error), each taken care of here.
  bool EnterDirectory(const char* name) {
    Level& parent = levels_.back();
    UniqueFd directory(OpenDirectory(parent.directory.get(), name, root_));
    if (!directory.is_open()) {
      const int error = errno;
      if (error == ENOENT) return false;
      if (error == ELOOP || error == ENOTDIR) {
        const int unlink_error = Unlink(parent, name, 0);
        if (unlink_error != 0) Resist(parent, name, unlink_error);
      } else {
        Resist(parent, name, error);
      }
      return false;
    }
    const std::optional<Place> place = PlaceOf(directory.get());
    if (!place) {
      Resist(parent, name, errno);
      return false;
    }
    if (!place->SameMount(root_)) {
      // Never emptied: only the mount point itself is tried, which the system
      // refuses while something is mounted on it, and says why.
      directory.Close();
      const int error = Unlink(parent, name, AT_REMOVEDIR);
      if (error != 0) Resist(parent, name, error);
      return false;
    }
    Push(std::move(directory), *place, path_.size() - std::strlen(name));
    return true;
  }

  void Push(UniqueFd directory, const Place& place, std::size_t name_start) {
    if (levels_.size() - first_open_ >= kOpenDirectories) {
      Level& shallowest = levels_[first_open_++];
      shallowest.directory.Close();
      shallowest.entries.reset();
      shallowest.size = shallowest.next = 0;
    }
    Level& level = levels_.emplace_back();
    level.name_start = name_start;
    level.place = place;
    level.directory = std::move(directory);
  }

  // The deepest directory has no entry left: it is removed from its parent,
  // or read again when a writer added entries meanwhile.
  void LeaveDirectory() {
    const bool is_root = levels_.size() == 1;
    if (!is_root && !ReopenParent()) {
      levels_.clear();
      return;
    }
    Level& level = levels_.back();
    const std::string name = path_.substr(level.name_start);
    const int error =
        is_root ? RemoveRoot() : Unlink(levels_[levels_.size() - 2], name.c_str(), AT_REMOVEDIR);
    if ((error == ENOTEMPTY || error == EEXIST) && !level.failed && level.pass < kRemovalPasses) {
      ++level.pass;
      ::lseek(level.directory.get(), 0, SEEK_SET);
      level.size = level.next = 0;
      return;
    }
    const std::size_t name_start = level.name_start;
    const bool failed_inside = level.failed;
    levels_.pop_back();
    if (error == 0) {
      if (!is_root) path_.resize(name_start - 1);
      return;
    }
    // What resisted inside was named already: this is its echo.
    if (!failed_inside) Fail(error);
    if (is_root) return;
    path_.resize(name_start - 1);
    levels_.back().resisted.push_back(name);
    levels_.back().failed = true;
  }

  // The parent of the deepest directory, open again if it was closed: through
  // "..", which must lead back to the directory the removal came from.
  bool ReopenParent() {
    const std::size_t parent_index = levels_.size() - 2;
    if (parent_index >= first_open_) return true;
    UniqueFd parent(::openat(levels_.back().directory.get(), "..", kOpenDirectory));
    if (!parent.is_open()) {
      Fail(errno);
      return false;
    }
    const std::optional<Place> place = PlaceOf(parent.get());
    if (!place || !place->SameDirectory(levels_[parent_index].place)) {
      FailWith("its parent directory was moved during the removal");
      return false;
    }
    Level& level = levels_[parent_index];
    level.directory = std::move(parent);
    first_open_ = parent_index;
    return true;
  }

  // The root's own parent is outside the tree: nothing is opened up there.
  int RemoveRoot() {
    if (::unlinkat(AT_FDCWD, path_.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return 0;
    return errno;
  }

  // Removes `name` in `level`, opening `level` up for its owner once when
  // its mode forbids it. Returns 0 or the error.
  static int Unlink(Level& level, const char* name, int flags) {
    if (::unlinkat(level.directory.get(), name, flags) == 0 || errno == ENOENT) return 0;
    const int error = errno;
    if ((error == EACCES || error == EPERM) && !level.opened_up) {
      level.opened_up = true;
      if (::fchmod(level.directory.get(), S_IRWXU) == 0) return Unlink(level, name, flags);
    }
    return error;
  }

  // Opens a directory; one that its owner may not search or read is opened
  // up first, but only when it lies on `mount` (the root itself has none).
  static int OpenDirectory(int parent, const char* name, const std::optional<Place>& mount) {
    const int fd = ::openat(parent, name, kOpenDirectory);
    if (fd >= 0 || errno != EACCES) return fd;
    {
      const UniqueFd target(::openat(parent, name, O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
      const std::optional<Place> place =
          target.is_open() ? PlaceOf(target.get()) : std::optional<Place>();
      // The descriptor names the very directory checked, wherever a writer
      // moves things meanwhile.
      if (place && (!mount || place->SameMount(*mount))) {
        ::chmod(("/proc/self/fd/" + std::to_string(target.get())).c_str(), S_IRWXU);
      }
    }
    return ::openat(parent, name, kOpenDirectory);
  }

  void Resist(Level& level, const char* name, int error) {
    Fail(error);
    level.failed = true;
    if (name[0] != '\0') level.resisted.emplace_back(name);
  }

  void Fail(int error) { FailWith(std::strerror(error)); }

  void FailWith(std::string_view why) {
    if (!failure_) failure_ = "cannot remove " + path_ + ": " + std::string(why);
  }

  std::string path_;  // the entry at hand, for the message
  Place root_;
  std::vector<Level> levels_;
  std::size_t first_open_ = 0;  // the levels before it have their directory closed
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
  UniqueFd home(::open(path.c_str(), kOpenDirectory));
  if (!home.is_open()) return SetupFailure{"open", path, LastError()};
  // Exactly the owner's, whatever the process's umask.
  if (::fchmod(home.get(), S_IRWXU) != 0) {
    return SetupFailure{"restrict access to", path, LastError()};
  }
  if (::mkdirat(home.get(), ".claude", 0777) != 0) {
    return SetupFailure{"create", path / ".claude", LastError()};
  }
  const char* const settings = ".claude/settings.json";
  UniqueFd file(
      ::openat(home.get(), settings, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  int error = file.is_open() ? WriteAll(file.get(), settings_text) : errno;
  if (error == 0) error = file.Close();
  if (error != 0) return SetupFailure{"write", path / settings, {error, std::generic_category()}};
  return std::nullopt;
}

std::optional<std::string> RemoveTree(const std::filesystem::path& path) {
  TreeRemoval removal(path.string());
  removal.Run();
  return removal.TakeFailure();
}

}  // namespace platform
