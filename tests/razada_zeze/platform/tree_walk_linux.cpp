// The walk reads each directory with getdents64 into a buffer of its own
// level, so that one read serves many entries and a level closed for the
// bound gives its memory back.
#include "platform/tree_walk_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

constexpr int kOpenDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Large enough for a sandbox's directories in one read.
constexpr std::size_t kEntryBufferSize = 8 * 1024;

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// One directory on the way down from the root.
struct Level {
  std::string name;  // in its parent; "" for the root
  Place place;
  UniqueFd directory;
  std::unique_ptr<char[]> entries;  // the last read, taken from `next` on
  std::size_t size = 0;
  std::size_t next = 0;
  off_t offset = 0;               // where reading goes on, once reopened
  std::vector<std::string> kept;  // entries not to be offered again
};

class TreeWalk {
 public:
  TreeWalk(TreeVisitor& visitor, WalkOptions options) : visitor_(visitor), options_(options) {}

  int Run(UniqueFd root) {
    const std::optional<Place> place = PlaceOf(root.get());
    if (!place) return errno;
    root_ = *place;
    if (Push(std::move(root), *place, "") != TreeVisitor::Step::kNext) return 0;
    while (!levels_.empty()) {
      const char* name = nullptr;
      unsigned char type = DT_UNKNOWN;
      int error = 0;
      if (!NextEntry(levels_.back(), name, type, error)) {
        if (!LeaveDirectory(error)) return 0;
        continue;
      }
      TreeVisitor::Step step = visitor_.Visit(Deepest(), name, type);
      if (step == TreeVisitor::Step::kEnter) step = EnterDirectory(name);
      if (step == TreeVisitor::Step::kKeep) levels_.back().kept.emplace_back(name);
      if (step == TreeVisitor::Step::kStop) return 0;
    }
    return 0;
  }

 private:
  // The next entry of `level` still to offer; false once there is none or
  // the directory cannot be read (`error`).
  bool NextEntry(Level& level, const char*& name, unsigned char& type, int& error) {
    for (;;) {
      if (level.next >= level.size) {
        if (!level.entries) {
          level.entries = std::make_unique_for_overwrite<char[]>(kEntryBufferSize);
        }
        const ssize_t size =
            ::getdents64(level.directory.get(), level.entries.get(), kEntryBufferSize);
        if (size <= 0) {
          if (size < 0) error = errno;
          return false;
        }
        level.size = static_cast<std::size_t>(size);
        level.next = 0;
      }
      const auto* entry = reinterpret_cast<const dirent64*>(level.entries.get() + level.next);
      level.next += entry->d_reclen;
      level.offset = entry->d_off;
      if (IsDotOrDotDot(entry->d_name)) continue;
      if (std::find(level.kept.begin(), level.kept.end(), entry->d_name) != level.kept.end()) {
        continue;
      }
      name = entry->d_name;
      type = entry->d_type;
      return true;
    }
  }

  // Opens `name` of the deepest directory and, when the visitor walks it,
  // makes it the deepest; what the visitor says of it.
  TreeVisitor::Step EnterDirectory(const char* name) {
    // Closed before the child is opened, so that the bound holds throughout.
    if (levels_.size() - first_open_ >= kWalkOpenDirectories) CloseShallowest();
    UniqueFd directory(
        OpenDirectory(levels_.back().directory.get(), name, options_.open_up, root_));
    if (!directory.is_open()) return visitor_.NotEntered(Deepest(), name, errno);
    const std::optional<Place> place = PlaceOf(directory.get());
    if (!place) return visitor_.NotEntered(Deepest(), name, errno);
    if (!place->SameMount(root_)) {
      directory.Reset();
      return visitor_.NotEntered(Deepest(), name, TreeVisitor::kAnotherMount);
    }
    return Push(std::move(directory), *place, name);
  }

  // The directory just opened, as the visitor takes it: kNext when it is
  // walked, the deepest then.
  TreeVisitor::Step Push(UniqueFd directory, const Place& place, const char* name) {
    Level& level = levels_.emplace_back();
    level.name = name;
    level.place = place;
    level.directory = std::move(directory);
    const TreeVisitor::Step step = visitor_.Entered(Deepest());
    if (step != TreeVisitor::Step::kNext) levels_.pop_back();
    return step;
  }

  void CloseShallowest() {
    Level& shallowest = levels_[first_open_++];
    shallowest.directory.Reset();
    shallowest.entries.reset();
    shallowest.size = shallowest.next = 0;
  }

  // The deepest directory is read: the visitor leaves it, or has it read
  // again. False when the walk ends.
  bool LeaveDirectory(int error) {
    if (levels_.size() > 1 && !ReopenParent()) {
      levels_.clear();
      return false;
    }
    const TreeVisitor::Step step = visitor_.Leave(Deepest(), error);
    Level& level = levels_.back();
    if (step == TreeVisitor::Step::kEnter && error == 0) {
      ::lseek(level.directory.get(), 0, SEEK_SET);
      level.size = level.next = 0;
      level.offset = 0;
      return true;
    }
    std::string name = std::move(level.name);
    levels_.pop_back();
    if (step == TreeVisitor::Step::kStop) {
      levels_.clear();
      return false;
    }
    if (step == TreeVisitor::Step::kKeep && !levels_.empty()) {
      levels_.back().kept.push_back(std::move(name));
    }
    return true;
  }

  // The parent of the deepest directory, open again if it was closed: through
  // "..", which must lead back to the directory the walk came from.
  bool ReopenParent() {
    const std::size_t parent_index = levels_.size() - 2;
    if (parent_index >= first_open_) return true;
    UniqueFd parent(::openat(levels_.back().directory.get(), "..", kOpenDirectoryFlags));
    if (!parent.is_open()) {
      visitor_.ParentLost(Deepest(), errno);
      return false;
    }
    const std::optional<Place> place = PlaceOf(parent.get());
    if (!place || !place->SameDirectory(levels_[parent_index].place)) {
      visitor_.ParentLost(Deepest(), 0);
      return false;
    }
    Level& level = levels_[parent_index];
    if (options_.reopened == Reopened::kWhereItStopped &&
        ::lseek(parent.get(), level.offset, SEEK_SET) < 0) {
      visitor_.ParentLost(Deepest(), errno);
      return false;
    }
    level.directory = std::move(parent);
    first_open_ = parent_index;
    return true;
  }

  WalkedDirectory Deepest() const {
    const std::size_t depth = levels_.size() - 1;
    return {.fd = levels_.back().directory.get(),
            .parent_fd =
                depth > 0 && depth - 1 >= first_open_ ? levels_[depth - 1].directory.get() : -1,
            .depth = depth,
            .name = levels_.back().name.c_str(),
            .place = &levels_.back().place};
  }

  TreeVisitor& visitor_;
  WalkOptions options_;
  Place root_;
  std::vector<Level> levels_;
  std::size_t first_open_ = 0;  // the levels before it have their directory closed
};

}  // namespace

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

int OpenDirectory(int parent, const char* name, bool open_up, const std::optional<Place>& mount) {
  const int fd = ::openat(parent, name, kOpenDirectoryFlags);
  if (fd >= 0 || errno != EACCES || !open_up) return fd;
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
  return ::openat(parent, name, kOpenDirectoryFlags);
}

int WalkTree(UniqueFd root, TreeVisitor& visitor, WalkOptions options) {
  return TreeWalk(visitor, options).Run(std::move(root));
}

}  // namespace platform
