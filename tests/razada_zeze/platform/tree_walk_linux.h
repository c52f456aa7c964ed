// One walk of a directory tree with the *at calls, for removing a sandbox
// and for copying it: each step is relative to a directory already open, no
// link is followed, no other mount is entered, at most kWalkOpenDirectories
// directories are open however deep the tree, and no recursion. What to do
// with each entry is a TreeVisitor's: the walk offers entries, opens the
// directories the visitor asks for and hands them back when they are read.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/unique_fd_posix.h"

namespace platform {

// At most this many directories of one walk are open at once: past it the
// shallowest is closed, and opened again through ".." on the way back up.
inline constexpr std::size_t kWalkOpenDirectories = 16;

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

// Nothing when the system cannot say (errno tells why).
std::optional<Place> PlaceOf(int fd);

// Opens the directory `name` of `parent` without following a link. With
// `open_up`, one that its owner may not search or read is made the owner's
// first, but only when it lies on `mount` (any mount when none is given).
// Returns the descriptor or -1 with errno.
int OpenDirectory(int parent, const char* name, bool open_up, const std::optional<Place>& mount);

// A directory of the walk, as its visitor sees it.
struct WalkedDirectory {
  int fd = -1;            // open while the visitor is called
  int parent_fd = -1;     // open in Leave; -1 for the root
  std::size_t depth = 0;  // 0 for the root
  const char* name = "";  // in its parent
  const Place* place = nullptr;
};

class TreeVisitor {
 public:
  enum class Step {
    kNext,   // done with the entry
    kKeep,   // the entry stays: its directory never offers it again
    kEnter,  // walk into it (from Visit only)
    kStop,   // end the walk
  };

  // What NotEntered gets when the directory lies on another mount.
  static constexpr int kAnotherMount = -1;

  virtual ~TreeVisitor() = default;

  // An entry of `directory` (neither "." nor ".."); `type` is its d_type,
  // DT_UNKNOWN where the file system does not say.
  virtual Step Visit(const WalkedDirectory& directory, const char* name, unsigned char type) = 0;

  // The entry Visit asked to enter could not be: `error` is the system's
  // error (ENOTDIR, ELOOP: not a directory, or a link), or kAnotherMount.
  virtual Step NotEntered(const WalkedDirectory& parent, const char* name, int error) = 0;

  // The entry Visit asked to enter is open, on the root's mount, and the
  // deepest directory: kNext walks it, kKeep leaves it unread, kStop ends
  // the walk. The root comes here first.
  virtual Step Entered(const WalkedDirectory& directory) = 0;

  // `directory` is read to its end (`error` 0) or cannot be read further.
  // kNext and kKeep are what becomes of it as an entry of its parent;
  // kEnter reads it once more from its start.
  virtual Step Leave(const WalkedDirectory& directory, int error) = 0;

  // The way back up from `directory` is lost: its parent cannot be opened
  // again (`error`), or ".." is no longer the directory the walk came from
  // (`error` 0). The walk ends.
  virtual void ParentLost(const WalkedDirectory& directory, int error) = 0;
};

// How a directory closed for the bound on open directories is read once it
// is open again: from its start, for a visitor whose entries are gone or
// kept once dealt with (a removal), or where its reading stopped (a copy).
enum class Reopened { kFromStart, kWhereItStopped };

struct WalkOptions {
  bool open_up = false;  // see OpenDirectory
  Reopened reopened = Reopened::kFromStart;
};

// Walks the tree below the open directory `root` depth first, calling
// `visitor` for every entry and directory; returns the system's error when
// `root` cannot be placed, else 0. The root is entered and left like every
// other directory.
int WalkTree(UniqueFd root, TreeVisitor& visitor, WalkOptions options);

}  // namespace platform
