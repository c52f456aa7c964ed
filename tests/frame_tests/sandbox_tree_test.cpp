// Removing a sandbox's tree: everything the tool may leave, links as links,
// and a failure that says what resisted and why; and what a hostile tool may
// leave: a mount of something outside, a tree deeper than any stack or
// descriptor table, directories without write permission when not root.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "child_report.h"
#include "platform/sandbox_tree.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

class RemoveTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = made_.path();
    fs::create_directories(scratch_);
  }
  void TearDown() override { platform::RemoveTree(scratch_); }

  const fs::path& scratch() const { return scratch_; }

 private:
  test_support::ScratchDirectory made_{"sandbox_tree_test"};
  fs::path scratch_;
};

void Write(const fs::path& file, std::string_view bytes) { base::WriteFileBytes(file, bytes); }

TEST_F(RemoveTreeTest, RemovesEveryKindOfEntryButNeverWhatALinkPointsAt) {
  const fs::path outside = scratch() / "outside";
  fs::create_directory(outside);
  Write(outside / "keep.txt", "kept");
  fs::permissions(outside, fs::perms::owner_all | fs::perms::group_read, fs::perm_options::replace);

  const fs::path root = scratch() / "tree";
  fs::create_directories(root / "a" / "b" / "c");
  Write(root / "a" / "b" / "c" / "deep.txt", "deep");
  Write(root / "a" / "read_only.txt", "r");
  fs::permissions(root / "a" / "read_only.txt", fs::perms::owner_read, fs::perm_options::replace);
  ASSERT_EQ(::mkfifo((root / "a" / "fifo").c_str(), 0600), 0) << std::strerror(errno);
  // More entries than one read of a directory returns.
  fs::create_directory(root / "many");
  for (int i = 0; i < 600; ++i) Write(root / "many" / ("entry_" + std::to_string(i)), "");
  // Directories that their owner may not write, or not even read or search.
  fs::create_directory(root / "read_only");
  Write(root / "read_only" / "inner.txt", "inner");
  fs::permissions(root / "read_only", fs::perms::owner_read | fs::perms::owner_exec,
                  fs::perm_options::replace);
  fs::create_directory(root / "closed");
  Write(root / "closed" / "inner.txt", "inner");
  fs::permissions(root / "closed", fs::perms::none, fs::perm_options::replace);
  // Links out of the tree, to a directory and a file, and one to nothing.
  fs::create_directory_symlink(outside, root / "a" / "b" / "link_to_directory");
  fs::create_symlink(outside / "keep.txt", root / "link_to_file");
  fs::create_symlink("missing", root / "dangling");
  // Names that only begin as "." and ".." do.
  for (const char* name : {".hidden", "...", "..x"}) Write(root / name, name);
  fs::create_directory(root / "..d");
  Write(root / "..d" / "inner.txt", "inner");

  EXPECT_EQ(platform::RemoveTree(root), std::nullopt);

  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  EXPECT_EQ(base::ReadFileBytes(outside / "keep.txt"), "kept");
  EXPECT_EQ(fs::status(outside).permissions(), fs::perms::owner_all | fs::perms::group_read);
}

TEST_F(RemoveTreeTest, ARootThatIsALinkGoesAsALink) {
  const fs::path target = scratch() / "target";
  fs::create_directory(target);
  Write(target / "keep.txt", "kept");
  const fs::path link = scratch() / "link";
  fs::create_directory_symlink(target, link);

  EXPECT_EQ(platform::RemoveTree(link), std::nullopt);

  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_EQ(base::ReadFileBytes(target / "keep.txt"), "kept");
}

TEST_F(RemoveTreeTest, APathThatIsGoneIsNoFailure) {
  EXPECT_EQ(platform::RemoveTree(scratch() / "never_made"), std::nullopt);
}

TEST_F(RemoveTreeTest, AFailureNamesThePathAndTheSystemsDescription) {
  const fs::path file = scratch() / "file";
  Write(file, "");
  EXPECT_EQ(platform::RemoveTree(file / "below"),
            "cannot remove " + (file / "below").string() + ": " + std::strerror(ENOTDIR));
}

// Makes `file` immutable, so that even its owner cannot remove it; the
// descriptor to undo it with, or -1 where the file system or the user's
// rights do not allow it.
int MakeImmutable(const fs::path& file, int& flags) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    ::close(fd);
    return -1;
  }
  flags |= FS_IMMUTABLE_FL;
  if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// An entry that even its owner cannot remove stays, the rest goes, and the
// failure names the entry, deep in the tree or of one character beside a
// chain deeper than the removal keeps open (its directory is closed and
// read again on the way back up).
TEST_F(RemoveTreeTest, WhatResistsStaysAndIsNamed) {
  for (const char* resisting : {"a/b/locked.txt", "x"}) {
    SCOPED_TRACE(resisting);
    const fs::path root = scratch() / "tree";
    fs::create_directories(root / "a" / "b");
    fs::create_directory(root / "other");
    Write(root / "other" / "gone.txt", "");
    fs::path chain = root / "chain";
    for (int level = 0; level < 20; ++level) chain /= "d";
    fs::create_directories(chain);
    const fs::path locked = root / resisting;
    Write(locked, "");
    int flags = 0;
    const int fd = MakeImmutable(locked, flags);
    if (fd < 0) GTEST_SKIP() << "cannot make a file immutable here: " << std::strerror(errno);

    const std::optional<std::string> failure = platform::RemoveTree(root);
    const bool still_there = fs::exists(locked);
    const bool others_gone = !fs::exists(root / "other") && !fs::exists(root / "chain");
    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);

    EXPECT_EQ(failure, "cannot remove " + locked.string() + ": " + std::strerror(EPERM));
    EXPECT_TRUE(still_there);
    EXPECT_TRUE(others_gone);
    EXPECT_EQ(platform::RemoveTree(root), std::nullopt);
  }
}

// A mounted outside directory stays as it was, mode included; the rest of the
// tree goes, and the failure names the mount point with the system's text.
TEST_F(RemoveTreeTest, AMountInsideIsLeftWithWhatItHolds) {
  struct Mount {
    const char* what;
    const char* source;  // nullptr: the outside directory, bound
    const char* type;
    unsigned long flags;
  };
  const Mount mounts[] = {
      {"bind mount of a directory on the same file system", nullptr, nullptr, MS_BIND},
      {"file system of its own", "none", "tmpfs", 0},
  };
  for (const Mount& mount : mounts) {
    SCOPED_TRACE(mount.what);
    const fs::path outside = scratch() / "outside";
    fs::create_directories(outside / "sub");
    base::WriteFileBytes(outside / "keep.txt", "kept");
    fs::permissions(outside, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    const fs::path root = scratch() / "tree";
    fs::create_directories(root / "before");
    fs::create_directories(root / "mnt");
    fs::create_directories(root / "zafter" / "deep");
    const std::string source = mount.source ? mount.source : outside.string();
    if (::mount(source.c_str(), (root / "mnt").c_str(), mount.type, mount.flags, nullptr) != 0) {
      GTEST_SKIP() << "cannot mount here (needs root and a mount namespace that allows it): "
                   << std::strerror(errno);
    }
    if (mount.source) base::WriteFileBytes(root / "mnt" / "keep.txt", "kept");

    const std::optional<std::string> failure = platform::RemoveTree(root);
    const bool mounted_file_kept = fs::exists(root / "mnt" / "keep.txt");
    ASSERT_EQ(::umount2((root / "mnt").c_str(), MNT_DETACH), 0) << std::strerror(errno);

    EXPECT_EQ(failure, "cannot remove " + (root / "mnt").string() + ": " + std::strerror(EBUSY));
    EXPECT_TRUE(mounted_file_kept);
    EXPECT_EQ(base::ReadFileBytes(outside / "keep.txt"), "kept");
    EXPECT_TRUE(fs::is_directory(outside / "sub"));
    EXPECT_EQ(fs::status(outside).permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec);
    EXPECT_FALSE(fs::exists(root / "before"));
    EXPECT_FALSE(fs::exists(root / "zafter"));
    EXPECT_EQ(platform::RemoveTree(root), std::nullopt);
    fs::remove_all(outside);
  }
}

// A chain of `depth` directories below `root`, made relative to each one
// before: its path is far longer than the system would resolve at once.
void MakeChain(const fs::path& root, int depth) {
  fs::create_directory(root);
  int directory = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0) << std::strerror(errno);
  for (int level = 0; level < depth; ++level) {
    ASSERT_EQ(::mkdirat(directory, "d", 0700), 0)
        << "level " << level << ": " << std::strerror(errno);
    const int child = ::openat(directory, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(directory);
    ASSERT_GE(child, 0) << std::strerror(errno);
    directory = child;
  }
  const int file = ::openat(directory, "leaf.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ::close(directory);
  ASSERT_GE(file, 0) << std::strerror(errno);
  ::close(file);
}

struct Removal {
  fs::path root;
  std::optional<std::string> failure;
};

// On a thread with a small stack, while the process may open only a few
// descriptors: a removal that recursed, or held a directory open per level,
// would crash or run out.
std::optional<std::string> RemoveOnSmallStack(const fs::path& root) {
  Removal removal{root, std::nullopt};
  rlimit old_limit{};
  EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &old_limit), 0);
  rlimit few = old_limit;
  few.rlim_cur = 64;
  EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0) << std::strerror(errno);
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  ::pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  const int started = ::pthread_create(
      &thread, &attributes,
      [](void* argument) -> void* {
        auto* removal = static_cast<Removal*>(argument);
        removal->failure = platform::RemoveTree(removal->root);
        return nullptr;
      },
      &removal);
  ::pthread_attr_destroy(&attributes);
  if (started == 0) ::pthread_join(thread, nullptr);
  ::setrlimit(RLIMIT_NOFILE, &old_limit);
  EXPECT_EQ(started, 0) << std::strerror(started);
  return removal.failure;
}

// Where a deep chain is made: memory when the system offers a file system in
// it, since on a disk that discards freed blocks each rmdir waits for one.
fs::path DeepTreeParent(const fs::path& scratch) {
  std::error_code error;
  if (fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return scratch;
}

TEST_F(RemoveTreeTest, ATreeDeeperThanAnyStackIsRemovedWithFewDescriptors) {
  for (const int depth : {15'000, 25'000}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    const fs::path root =
        DeepTreeParent(scratch()) /
        ("hostile_tree_chain_" + std::to_string(::getpid()) + "_" + std::to_string(depth));
    MakeChain(root, depth);
    if (HasFatalFailure()) return;
    EXPECT_EQ(RemoveOnSmallStack(root), std::nullopt);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  }
}

// Directories without write permission at several depths, holding only
// directories; applied deepest first, as `chmod -R` would leave them.
struct ReadOnlyTree {
  const char* what;
  std::vector<std::string> directories;  // made in order, below the root
  std::vector<std::string> read_only;    // then made r-x, in order
};

// Makes and removes the tree as the user running it: the failure, or "" when
// all went.
std::string MakeAndRemove(const fs::path& root, const ReadOnlyTree& tree) {
  fs::create_directory(root);
  for (const std::string& directory : tree.directories) fs::create_directory(root / directory);
  for (const std::string& directory : tree.read_only) {
    fs::permissions(root / directory, fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::replace);
  }
  std::string failure = platform::RemoveTree(root).value_or("");
  if (failure.empty() && fs::exists(fs::symlink_status(root))) failure = "the root is still there";
  return failure;
}

// As `nobody` when the test runs as root (root may write anywhere, so only
// another user meets the permissions), in a child that reports through a pipe.
std::string MakeAndRemoveAsNonRoot(const fs::path& scratch, const fs::path& root,
                                   const ReadOnlyTree& tree) {
  if (::geteuid() != 0) return MakeAndRemove(root, tree);
  EXPECT_EQ(::chown(scratch.c_str(), kNobody, kNobody), 0) << std::strerror(errno);
  const test_support::ChildReport report = test_support::ReportFromChild([&]() -> std::string {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      return std::string("cannot become nobody: ") + std::strerror(errno);
    }
    return MakeAndRemove(root, tree);
  });
  EXPECT_TRUE(WIFEXITED(report.status) && WEXITSTATUS(report.status) == 0)
      << "status " << report.status;
  return report.text;
}

TEST_F(RemoveTreeTest, ReadOnlyDirectoriesAreOpenedUpWhenNotRoot) {
  const ReadOnlyTree trees[] = {
      {"a read-only directory holding a directory", {"ro", "ro/sub"}, {"ro"}},
      {"read-only at every depth, as chmod -R a-w leaves it",
       {"a", "a/b", "a/b/c", "a/b/c/d", "a/e"},
       {"a/b/c/d", "a/b/c", "a/b", "a/e", "a", "."}},
      {"a read-only directory below a read-only one, each holding only directories",
       {"x", "x/y", "x/y/z"},
       {"x/y", "x"}},
  };
  int index = 0;
  for (const ReadOnlyTree& tree : trees) {
    SCOPED_TRACE(tree.what);
    const fs::path root = scratch() / ("tree_" + std::to_string(index++));
    EXPECT_EQ(MakeAndRemoveAsNonRoot(scratch(), root, tree), "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  }
}

}  // namespace
