// Removing a sandbox's tree: everything the tool may leave, links as links,
// and a failure that says what resisted and why.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "frame/file_io.h"
#include "frame/sandbox_tree.h"

namespace {

namespace fs = std::filesystem;

class RemoveTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = fs::temp_directory_path() /
               ("sandbox_tree_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(scratch_);
  }
  void TearDown() override { frame::RemoveTree(scratch_); }

  const fs::path& scratch() const { return scratch_; }

 private:
  fs::path scratch_;
};

void Write(const fs::path& file, std::string_view bytes) { frame::WriteFileBytes(file, bytes); }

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

  EXPECT_EQ(frame::RemoveTree(root), std::nullopt);

  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  EXPECT_EQ(frame::ReadFileBytes(outside / "keep.txt"), "kept");
  EXPECT_EQ(fs::status(outside).permissions(), fs::perms::owner_all | fs::perms::group_read);
}

TEST_F(RemoveTreeTest, ARootThatIsALinkGoesAsALink) {
  const fs::path target = scratch() / "target";
  fs::create_directory(target);
  Write(target / "keep.txt", "kept");
  const fs::path link = scratch() / "link";
  fs::create_directory_symlink(target, link);

  EXPECT_EQ(frame::RemoveTree(link), std::nullopt);

  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_EQ(frame::ReadFileBytes(target / "keep.txt"), "kept");
}

TEST_F(RemoveTreeTest, APathThatIsGoneIsNoFailure) {
  EXPECT_EQ(frame::RemoveTree(scratch() / "never_made"), std::nullopt);
}

TEST_F(RemoveTreeTest, AFailureNamesThePathAndTheSystemsDescription) {
  const fs::path file = scratch() / "file";
  Write(file, "");
  EXPECT_EQ(frame::RemoveTree(file / "below"),
            "cannot remove " + (file / "below").string() + ": " + std::strerror(ENOTDIR));
}

// An entry that even its owner cannot remove stays, the rest goes, and the
// failure names the entry deep in the tree.
TEST_F(RemoveTreeTest, WhatResistsStaysAndIsNamed) {
  const fs::path root = scratch() / "tree";
  fs::create_directories(root / "a" / "b");
  fs::create_directory(root / "other");
  Write(root / "other" / "gone.txt", "");
  const fs::path locked = root / "a" / "b" / "locked.txt";
  Write(locked, "");
  const int fd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  int flags = 0;
  bool immutable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (immutable) {
    flags |= FS_IMMUTABLE_FL;
    immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  if (!immutable) {
    ::close(fd);
    GTEST_SKIP() << "cannot make a file immutable here: " << std::strerror(errno);
  }

  const std::optional<std::string> failure = frame::RemoveTree(root);
  const bool still_there = fs::exists(locked);
  const bool other_gone = !fs::exists(root / "other");
  flags &= ~FS_IMMUTABLE_FL;
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);

  EXPECT_EQ(failure, "cannot remove " + locked.string() + ": " + std::strerror(EPERM));
  EXPECT_TRUE(still_there);
  EXPECT_TRUE(other_gone);
}

}  // namespace
