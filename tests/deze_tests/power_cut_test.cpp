// What deze reported as done survives a power cut. Stood in for by an ext4
// file system with a journal on a loop device, shut down right after the
// tool exits without flushing anything (xfs_io's "shutdown"), then mounted
// again. Needs root, a loop device and xfs_io; skipped otherwise.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "deze_runner.h"
#include "fat_like_filter.h"

namespace deze_tests {
namespace {

namespace fs = std::filesystem;

// Runs `command` in a shell, its output to the test log; its exit status.
int Shell(const std::string& command) {
  const int status = std::system((command + " 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A small ext4 image mounted at `mount_point()` for the test's life.
class LoopFileSystem {
 public:
  explicit LoopFileSystem(const fs::path& directory)
      : image_(directory / "disk.img"), mount_point_(directory / "mnt") {
    fs::create_directories(mount_point_);
    ready_ =
        Shell("truncate -s 64M " + Quoted(image_) + " && mkfs.ext4 -q -F " + Quoted(image_)) == 0 &&
        Mount();
  }
  ~LoopFileSystem() {
    if (mounted_) Shell("umount " + Quoted(mount_point_));
  }
  LoopFileSystem(const LoopFileSystem&) = delete;
  LoopFileSystem& operator=(const LoopFileSystem&) = delete;

  bool ready() const { return ready_; }
  const fs::path& mount_point() const { return mount_point_; }

  // What a power cut leaves: nothing not yet on the disk, then a fresh mount.
  bool CutPowerAndRemount() {
    if (Shell("xfs_io -x -c shutdown " + Quoted(mount_point_)) != 0) return false;
    if (Shell("umount " + Quoted(mount_point_)) != 0) return false;
    mounted_ = false;
    return Mount();
  }

  // Puts everything so far on the disk, as a state from long ago would be.
  bool Flush() { return Shell("sync -f " + Quoted(mount_point_)) == 0; }

 private:
  bool Mount() {
    mounted_ = Shell("mount -o loop " + Quoted(image_) + " " + Quoted(mount_point_)) == 0;
    return mounted_;
  }

  fs::path image_;
  fs::path mount_point_;
  bool ready_ = false;
  bool mounted_ = false;
};

TEST(PowerCut, WhatExitedZeroSurvives) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a loop device needs root";
  if (Shell("command -v xfs_io >/dev/null && command -v mkfs.ext4 >/dev/null") != 0) {
    GTEST_SKIP() << "xfs_io or mkfs.ext4 is missing";
  }
  Sandbox sandbox;
  LoopFileSystem disk(sandbox.home());
  if (!disk.ready()) GTEST_SKIP() << "a loop device cannot be mounted here";

  const fs::path data_home = disk.mount_point() / "home" / ".ziv";
  const fs::path tracked = data_home / "psyches" / "tracked";
  const auto run = [&](const fs::path& home, std::vector<std::string> args,
                       bool (*restrict_child)() = nullptr) {
    Invocation invocation = sandbox.Prepare(std::move(args));
    invocation.env["ZIV_HOME"] = home.string();
    invocation.restrict_child = restrict_child;
    return RunDeze(invocation);
  };
  ASSERT_EQ(run(data_home, {"live", "context-save", "origin", "the origin"}).exit_code, 0);

  // Each change is the last thing before the cut: a later command's own
  // flushes would otherwise carry it to the disk.
  struct Change {
    const char* name;
    int rounds;
    // Makes the change in round `n`; true when it survived the cut.
    std::function<std::vector<std::string>(int n)> args;
    std::function<fs::path(int n)> data_home;
    std::function<bool(int n)> survived;
    // Where the file system has no exclusive rename (the fork's fallbacks).
    bool (*restrict_child)() = nullptr;
  };
  std::vector<Change> changes = {
      {"context-save over a context", 20,
       [](int n) {
         return std::vector<std::string>{"live", "context-save", "origin",
                                         "text " + std::to_string(n)};
       },
       [&](int) { return data_home; },
       [&](int n) { return ReadBytes(tracked / "origin.md") == "text " + std::to_string(n); }},
      {"fork", 20,
       [](int n) {
         return std::vector<std::string>{"live", "fork", "origin", "fork" + std::to_string(n)};
       },
       [&](int) { return data_home; },
       [&](int n) { return fs::exists(tracked / ("fork" + std::to_string(n) + ".md")); }},
      {"a first save into an empty home", 10,
       [](int) {
         return std::vector<std::string>{"live", "context-save", "first", "text"};
       },
       [&](int n) { return disk.mount_point() / ("empty" + std::to_string(n)) / ".ziv"; },
       [&](int n) {
         return fs::exists(disk.mount_point() / ("empty" + std::to_string(n)) /
                           ".ziv/psyches/tracked/first.md");
       }},
      {"clear-psyche", 10,
       [](int) {
         return std::vector<std::string>{"live", "clear-psyche", "cleared"};
       },
       [&](int) { return data_home; }, [&](int) { return !fs::exists(tracked / "cleared.md"); }},
  };
#if defined(__x86_64__)
  const auto forked = [&](const char* prefix) {
    return [&tracked, prefix](int n) {
      return fs::exists(tracked / (prefix + std::to_string(n) + ".md"));
    };
  };
  const auto fork_args = [](const char* prefix) {
    return [prefix](int n) {
      return std::vector<std::string>{"live", "fork", "origin", prefix + std::to_string(n)};
    };
  };
  changes.push_back({"fork by a hard link", 10, fork_args("linked"), [&](int) { return data_home; },
                     forked("linked"), WithoutExclusiveRename});
  changes.push_back({"fork under a claim", 10, fork_args("claimed"), [&](int) { return data_home; },
                     forked("claimed"), WithoutExclusiveRenameOrHardLinks});
#endif
  for (const Change& change : changes) {
    int survived = 0;
    for (int n = 0; n < change.rounds; ++n) {
      if (change.name == std::string_view("clear-psyche")) {
        ASSERT_EQ(run(data_home, {"live", "context-save", "cleared", "text"}).exit_code, 0);
        ASSERT_TRUE(disk.Flush());
      }
      const Outcome outcome = run(change.data_home(n), change.args(n), change.restrict_child);
      ASSERT_EQ(outcome.exit_code, 0) << change.name << ": " << outcome.err;
      ASSERT_TRUE(disk.CutPowerAndRemount());
      if (change.survived(n)) ++survived;
    }
    EXPECT_EQ(survived, change.rounds) << change.name << ": lost to a power cut after it exited 0";
  }
}

}  // namespace
}  // namespace deze_tests
