// The tree walk that removal and copy share, through a visitor that removes
// as the removal does and records what it was offered: a tree changed under
// the walk at the moments that matter, from inside the visitor, so that no
// test waits on a race.
#include "platform/tree_walk_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "platform/sandbox_tree.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using platform::TreeVisitor;
using platform::WalkedDirectory;
using Step = TreeVisitor::Step;

// Removes files on Visit and directories on Leave; `expected` are the only
// names it accepts, anything else it records and stops at. Hooks let a test
// change the tree at a given moment.
class RecordingRemover : public TreeVisitor {
 public:
  std::set<std::string> expected;
  std::set<std::string> keep;        // names answered with kKeep
  std::vector<std::string> offered;  // "depth:name", in order
  std::vector<std::string> unexpected;
  std::vector<int> parents_lost;
  std::function<void(const WalkedDirectory&)> on_entered;
  // Called when a directory is read to its end; true reads it again.
  std::function<bool(const WalkedDirectory&)> on_leave;

  Step Visit(const WalkedDirectory& directory, const char* name, unsigned char type) override {
    offered.push_back(std::to_string(directory.depth) + ":" + name);
    if (!expected.contains(name)) {
      unexpected.push_back(name);
      return Step::kStop;
    }
    if (keep.contains(name)) return Step::kKeep;
    if (type == DT_DIR) return Step::kEnter;
    return ::unlinkat(directory.fd, name, 0) == 0 ? Step::kNext : Step::kKeep;
  }
  Step NotEntered(const WalkedDirectory&, const char* name, int error) override {
    unexpected.push_back(std::string("not entered: ") + name + ": " + std::to_string(error));
    return Step::kStop;
  }
  Step Entered(const WalkedDirectory& directory) override {
    if (on_entered) on_entered(directory);
    return Step::kNext;
  }
  Step Leave(const WalkedDirectory& directory, int) override {
    if (on_leave && on_leave(directory)) return Step::kEnter;
    if (directory.depth == 0) return Step::kNext;
    return ::unlinkat(directory.parent_fd, directory.name, AT_REMOVEDIR) == 0 ? Step::kNext
                                                                              : Step::kKeep;
  }
  void ParentLost(const WalkedDirectory&, int error) override { parents_lost.push_back(error); }
};

platform::UniqueFd OpenRoot(const fs::path& root) {
  platform::UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  EXPECT_TRUE(fd.is_open()) << root << ": " << std::strerror(errno);
  return fd;
}

class TreeWalkTest : public ::testing::Test {
 protected:
  const fs::path& scratch() const { return scratch_.path(); }

 private:
  test_support::ScratchDirectory scratch_{"tree_walk_test"};
};

// A chain of `depth` directories named "d" below `root`, deeper than the
// walk keeps open, and the path of its directory at `level`.
fs::path MakeChain(const fs::path& root, int depth, int level) {
  fs::path directory = root;
  fs::path at_level;
  for (int i = 1; i <= depth; ++i) {
    directory /= "d";
    if (i == level) at_level = directory;
  }
  fs::create_directories(directory);
  return at_level;
}

// Deep in the tree, a directory near the root is moved out of it: on the
// way back up, ".." of that directory leads outside. The walk must stop
// there and never offer what lies outside.
TEST_F(TreeWalkTest, AParentMovedOutOfTheTreeEndsTheWalk) {
  constexpr int kDepth = 40;
  static_assert(kDepth > 2 * platform::kWalkOpenDirectories);
  const fs::path root = scratch() / "tree";
  const fs::path outside = scratch() / "outside";
  fs::create_directory(outside);
  base::WriteFileBytes(outside / "keep.txt", "kept");
  const fs::path moved = MakeChain(root, kDepth, 2);

  RecordingRemover remover;
  remover.expected = {"d"};
  remover.on_entered = [&](const WalkedDirectory& directory) {
    if (directory.depth == kDepth) fs::rename(moved, outside / "moved");
  };
  EXPECT_EQ(platform::WalkTree(OpenRoot(root), remover, {}), 0);

  EXPECT_EQ(remover.parents_lost, std::vector<int>{0});
  EXPECT_EQ(remover.unexpected, std::vector<std::string>{});
  EXPECT_EQ(base::ReadFileBytes(outside / "keep.txt"), "kept");
  EXPECT_TRUE(fs::is_directory(outside / "moved"));
  // Nothing above the moved directory was touched.
  EXPECT_TRUE(fs::is_directory(root / "d"));
}

// A directory read again (a removal's second pass, after a writer added an
// entry) offers what it holds now: none of the entries of the first read,
// which the buffer of its level still holds past the new read's end.
TEST_F(TreeWalkTest, ADirectoryReadAgainOffersOnlyWhatItHoldsNow) {
  const fs::path root = scratch() / "tree";
  fs::create_directory(root);
  RecordingRemover remover;
  // Enough long names that the first read is far longer than the second.
  for (int i = 0; i < 80; ++i) {
    const std::string name = "first_pass_entry_with_a_long_name_" + std::to_string(i);
    base::WriteFileBytes(root / name, "");
    remover.expected.insert(name);
  }
  remover.expected.insert("added");
  int passes = 0;
  remover.on_leave = [&](const WalkedDirectory& directory) {
    if (++passes > 1) return false;
    const int file = ::openat(directory.fd, "added", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(file, 0) << std::strerror(errno);
    ::close(file);
    return true;
  };
  EXPECT_EQ(platform::WalkTree(OpenRoot(root), remover, {}), 0);

  EXPECT_EQ(passes, 2);
  EXPECT_EQ(remover.unexpected, std::vector<std::string>{});
  ASSERT_EQ(remover.offered.size(), 81u);
  EXPECT_EQ(remover.offered.back(), "0:added");
  EXPECT_TRUE(fs::is_empty(root));
}

// An entry the visitor keeps is not offered again: not in a second read,
// and not when its directory, closed for the bound on open directories, is
// opened again and read from its start. A name of one character is a name
// like any other.
TEST_F(TreeWalkTest, AKeptEntryIsOfferedOnce) {
  const fs::path root = scratch() / "tree";
  RecordingRemover remover;
  remover.expected = {"d", "x", "kept_file"};
  // Chains beside the kept entries, so that the directory's order (the file
  // system's) puts some after them: the root is then reopened after they
  // were kept.
  for (const char* chain : {"c0", "c1", "c2", "c3"}) {
    MakeChain(root / chain, platform::kWalkOpenDirectories + 2, 0);
    remover.expected.insert(chain);
  }
  base::WriteFileBytes(root / "x", "");
  base::WriteFileBytes(root / "kept_file", "");
  remover.keep = {"x", "kept_file"};
  int root_passes = 0;
  remover.on_leave = [&](const WalkedDirectory& directory) {
    return directory.depth == 0 && ++root_passes == 1;
  };
  EXPECT_EQ(platform::WalkTree(OpenRoot(root), remover, {}), 0);

  EXPECT_EQ(remover.unexpected, std::vector<std::string>{});
  EXPECT_EQ(std::count(remover.offered.begin(), remover.offered.end(), "0:x"), 1);
  EXPECT_EQ(std::count(remover.offered.begin(), remover.offered.end(), "0:kept_file"), 1);
  EXPECT_FALSE(fs::exists(root / "c0"));
  EXPECT_TRUE(fs::exists(root / "x"));
}

}  // namespace
