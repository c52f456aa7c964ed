// A sandbox's tree copied with the *at calls, each step relative to a
// directory already open and checked: no path is resolved twice and no link
// followed, so a tool that swaps a directory for a link while the copy runs
// gets its link copied, never what it points at. The copy is a visitor of
// the tree walk, which the removal shares.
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
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/sandbox_copy.h"
#include "platform/sandbox_copy_ledger.h"
#include "platform/tree_walk_linux.h"
#include "platform/unique_fd_posix.h"
#include "platform/write_all_posix.h"

namespace platform {
namespace {

constexpr int kOpenDirectory = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::size_t kCopyBufferSize = 64 * 1024;

std::string_view SpecialKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "of an unknown kind";
}

bool SameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SamePlace(const Place& place, const struct stat& status) {
  return place.device == status.st_dev && place.inode == status.st_ino;
}

using Step = TreeVisitor::Step;

// The copy of a directory of the sandbox being copied.
struct Level {
  UniqueFd target;
  std::string relative;  // below the sandbox, "" for the root
  mode_t mode = 0;
};

// The directory Visit has the walk enter, until it is entered.
struct Entering {
  std::string relative;
  struct stat status;
  bool made_first = false;
};

class TreeCopy : public TreeVisitor {
 public:
  TreeCopy(std::filesystem::path sandbox, std::filesystem::path copy, std::uint64_t limit,
           CopyAllowance* run)
      : sandbox_(std::move(sandbox)), copy_(std::move(copy)), ledger_(limit, run) {}

  SandboxCopy Run(std::span<const std::string> first) {
    UniqueFd source = Start();
    for (const std::string& relative : first) {
      if (source.is_open() && !ledger_.stopped()) CopyFirst(source.get(), relative);
    }
    if (source.is_open() && !ledger_.stopped()) {
      if (const int error =
              WalkTree(std::move(source), *this, {.reopened = Reopened::kWhereItStopped});
          error != 0) {
        ledger_.Stop("cannot copy " + sandbox_.string() + ": " + std::strerror(error));
      }
    }
    levels_.clear();
    WriteSkippedList();
    return ledger_.Result();
  }

  Step Visit(const WalkedDirectory& directory, const char* name, unsigned char) override {
    Level& level = levels_.back();
    const std::string relative =
        level.relative.empty() ? std::string(name) : level.relative + "/" + name;
    if (copied_first_.contains(relative)) return Step::kNext;
    const bool made_first = made_first_.contains(relative);
    // Every entry costs at least a block, listed or copied: the walk ends.
    if (!made_first && !ledger_.PayEntry(relative)) return Step::kStop;
    struct stat status;
    if (::fstatat(directory.fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        ledger_.Skip(relative, std::string("cannot be read: ") + std::strerror(errno));
      }
      return Step::kNext;
    }
    if (S_ISDIR(status.st_mode)) return EnterDirectory(relative, status, made_first);
    if (S_ISREG(status.st_mode)) {
      if (CopyFile(directory.fd, level.target.get(), name, relative, status)) ledger_.Copied();
    } else if (S_ISLNK(status.st_mode)) {
      CopyLink(directory.fd, level, name, relative, status);
    } else {
      ledger_.Skip(relative, std::string("it is ") + std::string(SpecialKind(status.st_mode)));
    }
    return ledger_.stopped() ? Step::kStop : Step::kNext;
  }

  Step NotEntered(const WalkedDirectory&, const char*, int error) override {
    ledger_.Skip(entering_.relative,
                 error == kAnotherMount ? std::string("another file system is mounted here")
                                        : std::string("cannot be opened: ") + std::strerror(error));
    return Step::kNext;
  }

  Step Entered(const WalkedDirectory& directory) override {
    if (directory.depth == 0) {
      UniqueFd target(::dup(root_target_.get()));
      if (!target.is_open()) {
        ledger_.Stop("cannot copy into " + copy_.string() + ": " + std::strerror(errno));
        return Step::kStop;
      }
      levels_.push_back({.target = std::move(target), .relative = "", .mode = 0});
      return Step::kNext;
    }
    const std::string& relative = entering_.relative;
    if (!SamePlace(*directory.place, entering_.status)) {
      ledger_.Skip(relative, "it changed while it was copied");
      return Step::kKeep;
    }
    const int parent = levels_.back().target.get();
    if (!entering_.made_first && ::mkdirat(parent, directory.name, S_IRWXU) != 0) {
      TargetFailed(relative);
      return Step::kStop;
    }
    UniqueFd target(::openat(parent, directory.name, kOpenDirectory));
    if (!target.is_open()) {
      TargetFailed(relative);
      return Step::kStop;
    }
    if (!entering_.made_first) ledger_.Copied();
    levels_.push_back({.target = std::move(target),
                       .relative = std::move(entering_.relative),
                       .mode = entering_.status.st_mode});
    return Step::kNext;
  }

  Step Leave(const WalkedDirectory&, int error) override {
    Level& level = levels_.back();
    if (error != 0) {
      ledger_.Skip(level.relative,
                   std::string("could not be read to the end: ") + std::strerror(error));
    }
    // The tool's permission bits, opened up for the owner so that the copy
    // can be looked at and removed.
    if (!level.relative.empty()) ::fchmod(level.target.get(), (level.mode & 0777) | S_IRWXU);
    levels_.pop_back();
    return Step::kNext;
  }

  void ParentLost(const WalkedDirectory&, int error) override {
    ledger_.Stop(
        "cannot copy " + (sandbox_ / levels_.back().relative).string() + ": " +
        (error != 0 ? std::strerror(error) : "its parent directory was moved during the copy"));
  }

 private:
  // Opens the sandbox and makes the copy's root; the sandbox, or nothing
  // when the copy cannot be made.
  UniqueFd Start() {
    std::error_code error;
    std::filesystem::create_directories(copy_.parent_path(), error);
    if (error) {
      ledger_.Stop("cannot create " + copy_.parent_path().string() + ": " + error.message());
      return {};
    }
    UniqueFd source(::open(sandbox_.c_str(), kOpenDirectory));
    const std::optional<Place> place =
        source.is_open() ? PlaceOf(source.get()) : std::optional<Place>();
    if (!place) {
      ledger_.Stop("cannot open " + sandbox_.string() + ": " + std::strerror(errno));
      return {};
    }
    root_ = *place;
    if (::mkdir(copy_.c_str(), S_IRWXU) != 0) {
      ledger_.Stop("cannot create " + copy_.string() + ": " + std::strerror(errno));
      return {};
    }
    root_target_ = UniqueFd(::open(copy_.c_str(), kOpenDirectory));
    if (!root_target_.is_open()) {
      ledger_.Stop("cannot open " + copy_.string() + ": " + std::strerror(errno));
      return {};
    }
    ledger_.Made();
    return source;
  }

  // Copies the regular file `relative` ahead of the walk, with the
  // directories on its way, each opened and checked as the walk does; the
  // walk then takes them as copied. Anything else at the path is left to
  // the walk, which lists it.
  void CopyFirst(int root, const std::string& relative) {
    UniqueFd source(::dup(root));
    UniqueFd target(::dup(root_target_.get()));
    int depth = 0;
    for (std::size_t start = 0; source.is_open() && target.is_open();) {
      const std::size_t slash = relative.find('/', start);
      const std::string name = relative.substr(start, slash - start);
      const std::string walked = relative.substr(0, slash);
      if (name.empty() || name == "." || name == "..") return;
      struct stat status;
      if (::fstatat(source.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
      if (slash == std::string::npos) {
        if (!S_ISREG(status.st_mode) || !ledger_.PayEntry(relative)) return;
        // Copied or listed here, never twice.
        copied_first_.insert(relative);
        if (CopyFile(source.get(), target.get(), name.c_str(), relative, status)) {
          ledger_.Copied();
        }
        return;
      }
      if (!S_ISDIR(status.st_mode) || status.st_dev != root_.device ||
          ++depth > kSandboxCopyDepth) {
        return;
      }
      UniqueFd next_source(OpenDirectory(source.get(), name.c_str(), /*open_up=*/false, root_));
      const std::optional<Place> place =
          next_source.is_open() ? PlaceOf(next_source.get()) : std::optional<Place>();
      if (!place || !SamePlace(*place, status) || !place->SameMount(root_)) return;
      if (!made_first_.contains(walked)) {
        if (!ledger_.PayEntry(walked)) return;
        if (::mkdirat(target.get(), name.c_str(), S_IRWXU) != 0) return TargetFailed(walked);
        made_first_.insert(walked);
        ledger_.Copied();
      }
      target = UniqueFd(::openat(target.get(), name.c_str(), kOpenDirectory));
      source = std::move(next_source);
      start = slash + 1;
    }
  }

  // The directory `relative` is entered next, unless it lies past what the
  // copy may hold. `made_first`: its copy was made, and paid for, by
  // CopyFirst.
  Step EnterDirectory(const std::string& relative, const struct stat& status, bool made_first) {
    if (status.st_dev != root_.device) {
      ledger_.Skip(relative, "another file system is mounted here");
      return Step::kNext;
    }
    if (static_cast<int>(levels_.size()) > kSandboxCopyDepth) {
      ledger_.SkipTooDeep(relative);
      return Step::kNext;
    }
    entering_ = {.relative = relative, .status = status, .made_first = made_first};
    return Step::kEnter;
  }

  // The file `name` of the directory `source_directory`, into
  // `target_directory`; whether it was copied (Copied() is the caller's).
  bool CopyFile(int source_directory, int target_directory, const char* name,
                const std::string& relative, const struct stat& status) {
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (!ledger_.PayFile(relative, size)) return false;
    // Without blocking: a FIFO swapped in after the check must not hold the copy up.
    UniqueFd source(::openat(source_directory, name,
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened;
    if (!source.is_open() || ::fstat(source.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        !SameEntry(opened, status)) {
      ledger_.Skip(relative, source.is_open()
                                 ? std::string("it changed while it was copied")
                                 : std::string("cannot be opened: ") + std::strerror(errno));
      return false;
    }
    UniqueFd target(::openat(target_directory, name,
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             S_IRUSR | S_IWUSR));
    if (!target.is_open()) {
      TargetFailed(relative);
      return false;
    }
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
        TargetFailed(relative);
        return false;
      }
      left -= static_cast<std::uint64_t>(got);
    }
    ::fchmod(target.get(), (status.st_mode & 0777) | S_IRUSR | S_IWUSR);
    return true;
  }

  void CopyLink(int source_directory, Level& parent, const char* name, const std::string& relative,
                const struct stat& status) {
    // A link's target is at most a path's length; a longer one cannot be made.
    std::string target(static_cast<std::size_t>(std::min<off_t>(status.st_size, PATH_MAX)) + 1,
                       '\0');
    const ssize_t length = ::readlinkat(source_directory, name, target.data(), target.size());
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
  Place root_;
  UniqueFd root_target_;
  std::vector<Level> levels_;
  Entering entering_;
  CopyLedger ledger_;
  // What CopyFirst took: files (copied or listed), and directories made on
  // their way.
  std::unordered_set<std::string> copied_first_;
  std::unordered_set<std::string> made_first_;
};

}  // namespace

SandboxCopy CopySandbox(const std::filesystem::path& sandbox, const std::filesystem::path& copy,
                        std::uint64_t limit, CopyAllowance* run,
                        std::span<const std::string> first) {
  return TreeCopy(sandbox, copy, limit, run).Run(first);
}

}  // namespace platform
