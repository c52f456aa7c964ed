// A sandbox's tree made and removed with the *at calls, each step relative
// to a directory already open: no path is resolved twice, no link followed,
// and removal needs one read of each directory instead of a stat per entry.
// The removal is a visitor of the tree walk, which keeps it on the root's
// mount, without recursion and with few directories open.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/sandbox_tree.h"
#include "platform/tree_walk_linux.h"
#include "platform/unique_fd_posix.h"
#include "platform/write_all_posix.h"

namespace platform {
namespace {

constexpr int kOpenDirectory = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// How often a directory is emptied before it is given up: the second pass
// takes what a writer still in the middle of a system call added.
constexpr int kRemovalPasses = 2;

std::error_code LastError() { return {errno, std::generic_category()}; }

using Step = TreeVisitor::Step;

// What the removal knows of one directory on the walk's way down.
struct RemovalLevel {
  std::size_t name_start = 0;  // where its name begins in the removal's path
  bool failed = false;         // something in it resisted, and was named
  bool opened_up = false;
  int pass = 1;
};

// One removal: a mount point inside is left with what it holds, nothing
// outside is opened up or removed, and a link goes as itself.
class TreeRemoval : public TreeVisitor {
 public:
  explicit TreeRemoval(std::string root) : path_(std::move(root)) {}

  void Run() {
    UniqueFd root(OpenDirectory(AT_FDCWD, path_.c_str(), /*open_up=*/true, std::nullopt));
    if (!root.is_open()) {
      const int error = errno;
      if (error == ENOENT) return;
      // A link or a file stands at the root: it goes as it is.
      if (error == ELOOP || error == ENOTDIR) {
        if (::unlinkat(AT_FDCWD, path_.c_str(), 0) != 0 && errno != ENOENT) Fail(errno);
      } else {
        Fail(error);
      }
      return;
    }
    if (const int error = WalkTree(std::move(root), *this, {.open_up = true}); error != 0) {
      Fail(error);
    }
  }

  std::optional<std::string> TakeFailure() { return std::move(failure_); }

  Step Visit(const WalkedDirectory& directory, const char* name, unsigned char type) override {
    const std::size_t parent_length = path_.size();
    path_.append("/").append(name);
    const Step step = RemoveEntry(directory, name, type);
    if (step != Step::kEnter) path_.resize(parent_length);
    return step;
  }

  Step NotEntered(const WalkedDirectory& parent, const char* name, int error) override {
    RemovalLevel& level = levels_.back();
    int left = 0;
    if (error == kAnotherMount) {
      // Never emptied: only the mount point itself is tried, which the system
      // refuses while something is mounted on it, and says why.
      left = Unlink(level, parent.fd, name, AT_REMOVEDIR);
    } else if (error == ELOOP || error == ENOTDIR) {
      left = Unlink(level, parent.fd, name, 0);
    } else if (error != ENOENT) {
      left = error;
    }
    const Step step = left == 0 ? Step::kNext : Resist(level, left);
    path_.resize(path_.size() - std::strlen(name) - 1);
    return step;
  }

  Step Entered(const WalkedDirectory& directory) override {
    RemovalLevel& level = levels_.emplace_back();
    level.name_start = path_.size() - std::strlen(directory.name);
    return Step::kNext;
  }

  // The directory has no entry left: it is removed from its parent, or read
  // again when a writer added entries meanwhile.
  Step Leave(const WalkedDirectory& directory, int read_error) override {
    RemovalLevel& level = levels_.back();
    if (read_error != 0) Resist(level, read_error);
    const bool is_root = directory.depth == 0;
    const int error = is_root ? RemoveRoot()
                              : Unlink(levels_[levels_.size() - 2], directory.parent_fd,
                                       directory.name, AT_REMOVEDIR);
    if ((error == ENOTEMPTY || error == EEXIST) && !level.failed && level.pass < kRemovalPasses) {
      ++level.pass;
      return Step::kEnter;
    }
    const std::size_t name_start = level.name_start;
    const bool failed_inside = level.failed;
    levels_.pop_back();
    // What resisted inside was named already: a failure here is its echo.
    if (error != 0 && !failed_inside) Fail(error);
    if (is_root) return Step::kNext;
    path_.resize(name_start - 1);
    if (error == 0) return Step::kNext;
    levels_.back().failed = true;
    return Step::kKeep;
  }

  void ParentLost(const WalkedDirectory&, int error) override {
    if (error != 0) {
      Fail(error);
    } else {
      FailWith("its parent directory was moved during the removal");
    }
  }

 private:
  // Removes the entry `name` (at `path_`) of `directory`, or has the walk
  // enter it.
  Step RemoveEntry(const WalkedDirectory& directory, const char* name, unsigned char type) {
    RemovalLevel& level = levels_.back();
    if (type == DT_UNKNOWN) {
      struct stat status;
      if (::fstatat(directory.fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Step::kNext : Resist(level, errno);
      }
      type = S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_DIR) return Step::kEnter;
    const int error = Unlink(level, directory.fd, name, 0);
    // A directory that took the place of a file.
    if (error == EISDIR) return Step::kEnter;
    return error == 0 ? Step::kNext : Resist(level, error);
  }

  // The root's own parent is outside the tree: nothing is opened up there.
  int RemoveRoot() {
    if (::unlinkat(AT_FDCWD, path_.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return 0;
    return errno;
  }

  // Removes `name` in the directory `fd` of `level`, opening it up for its
  // owner once when its mode forbids it. Returns 0 or the error.
  static int Unlink(RemovalLevel& level, int fd, const char* name, int flags) {
    if (::unlinkat(fd, name, flags) == 0 || errno == ENOENT) return 0;
    const int error = errno;
    if ((error == EACCES || error == EPERM) && !level.opened_up) {
      level.opened_up = true;
      if (::fchmod(fd, S_IRWXU) == 0) return Unlink(level, fd, name, flags);
    }
    return error;
  }

  // The entry at `path_` stays: named, and not tried again.
  Step Resist(RemovalLevel& level, int error) {
    Fail(error);
    level.failed = true;
    return Step::kKeep;
  }

  void Fail(int error) { FailWith(std::strerror(error)); }

  void FailWith(std::string_view why) {
    if (!failure_) failure_ = "cannot remove " + path_ + ": " + std::string(why);
  }

  std::string path_;  // the entry at hand, for the message
  std::vector<RemovalLevel> levels_;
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
