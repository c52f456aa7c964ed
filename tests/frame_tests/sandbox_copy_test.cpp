// Copying a failed case's sandbox: what a person needs to look at is there,
// links stay links, nothing is opened that could block or reach outside, and
// the copy is bounded in size and depth, with what it left out listed.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "child_report.h"
#include "platform/sandbox_copy.h"
#include "platform/sandbox_tree.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

class CopySandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = made_.path();
    fs::create_directories(sandbox());
  }
  void TearDown() override { platform::RemoveTree(scratch_); }

  fs::path sandbox() const { return scratch_ / "sandbox"; }
  fs::path copy() const { return scratch_ / "saved" / "a_case"; }
  const fs::path& scratch() const { return scratch_; }

 private:
  test_support::ScratchDirectory made_{"sandbox_copy_test"};
  fs::path scratch_;
};

void Write(const fs::path& file, std::string_view bytes) { base::WriteFileBytes(file, bytes); }

std::vector<std::string> SkippedLines(const fs::path& copy) {
  std::vector<std::string> lines;
  const std::string text = base::ReadFileBytes(copy / platform::kSkippedListName);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST_F(CopySandboxTest, CopiesFilesDirectoriesAndModesAndLinksAsLinks) {
  const fs::path outside = scratch() / "outside";
  fs::create_directories(outside);
  Write(outside / "secret.md", "outside the sandbox");
  fs::create_directories(sandbox() / "repo" / ".claude");
  Write(sandbox() / "repo" / ".claude" / "LIVE_AGENT_IDS.json", "{\"agents\":[]}");
  Write(sandbox() / "private.md", "owner only");
  fs::permissions(sandbox() / "private.md", fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
  fs::create_directory_symlink(outside, sandbox() / "linked_directory");
  fs::create_symlink(outside / "secret.md", sandbox() / "repo" / "linked_file");
  fs::create_symlink("missing", sandbox() / "dangling");

  const platform::SandboxCopy saved = platform::CopySandbox(sandbox(), copy());

  EXPECT_TRUE(saved.made);
  EXPECT_FALSE(saved.error) << *saved.error;
  EXPECT_EQ(saved.skipped, 0u);
  EXPECT_FALSE(saved.limit_reached);
  EXPECT_EQ(saved.entries, 7u);
  EXPECT_EQ(base::ReadFileBytes(copy() / "repo" / ".claude" / "LIVE_AGENT_IDS.json"),
            "{\"agents\":[]}");
  EXPECT_EQ(base::ReadFileBytes(copy() / "private.md"), "owner only");
  EXPECT_EQ(fs::status(copy() / "private.md").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  for (const char* link : {"linked_directory", "repo/linked_file", "dangling"}) {
    EXPECT_TRUE(fs::is_symlink(copy() / link)) << link;
  }
  EXPECT_EQ(fs::read_symlink(copy() / "linked_directory"), outside);
  EXPECT_EQ(fs::read_symlink(copy() / "dangling"), "missing");
  EXPECT_FALSE(fs::exists(copy() / platform::kSkippedListName));
  // The sandbox is the caller's to remove: the copy leaves it as it was.
  EXPECT_TRUE(fs::exists(sandbox() / "repo" / ".claude" / "LIVE_AGENT_IDS.json"));
}

TEST_F(CopySandboxTest, SpecialFilesAreListedNeverOpened) {
  // A FIFO that nobody writes: opening it for reading would wait for ever.
  ASSERT_EQ(::mkfifo((sandbox() / "fifo").c_str(), 0600), 0) << std::strerror(errno);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (sandbox() / "socket").string();
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0)
      << std::strerror(errno);
  ::close(listener);
  // Only root may make a device node.
  const bool device = ::mknod((sandbox() / "zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
  fs::create_directory(sandbox() / "dir\nwith line feed");
  ASSERT_EQ(::mkfifo((sandbox() / "dir\nwith line feed" / "inner").c_str(), 0600), 0);
  Write(sandbox() / "kept.txt", "kept");

  const platform::SandboxCopy saved = platform::CopySandbox(sandbox(), copy());

  EXPECT_TRUE(saved.made);
  EXPECT_FALSE(saved.error) << *saved.error;
  std::vector<std::string> expected = {"fifo: it is a FIFO", "socket: it is a socket",
                                       "dir\\x0awith line feed/inner: it is a FIFO"};
  if (device) expected.push_back("zero: it is a character device");
  std::vector<std::string> listed = SkippedLines(copy());
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(saved.skipped, expected.size());
  for (const char* name : {"fifo", "socket", "zero", "dir\nwith line feed/inner"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy() / name))) << name;
  }
  EXPECT_EQ(base::ReadFileBytes(copy() / "kept.txt"), "kept");
}

struct BoundRow {
  const char* what;
  std::uint64_t limit;
  std::vector<std::pair<std::string, std::size_t>> files;  // name, size
  std::size_t copied;
  std::string listed_after_name;  // the SKIPPED line after "NAME: "
};

// Each entry costs its size in whole 4 KiB blocks, at least one. The rows
// hold whatever order the directory gives its entries in.
TEST_F(CopySandboxTest, StopsAtItsBoundAndSaysWhere) {
  constexpr std::size_t kBlock = platform::kSandboxCopyBlock;
  const BoundRow rows[] = {
      {"a file larger than the bound is listed, smaller ones are copied",
       4 * kBlock,
       {{"small_1", 10}, {"large", 5 * kBlock}, {"small_2", 10}},
       2,
       "20480 bytes, more than is left of the copy's bound of 16 KiB"},
      {"countless empty files end the walk",
       2 * kBlock,
       {{"a", 0}, {"b", 0}, {"c", 0}, {"d", 0}},
       2,
       "the copy reached its bound of 8 KiB here; this entry and those after it were not "
       "copied"},
  };
  for (const BoundRow& row : rows) {
    SCOPED_TRACE(row.what);
    platform::RemoveTree(sandbox());
    platform::RemoveTree(copy());
    fs::create_directories(sandbox());
    for (const auto& [name, size] : row.files) Write(sandbox() / name, std::string(size, 'x'));

    const platform::SandboxCopy saved = platform::CopySandbox(sandbox(), copy(), row.limit);

    EXPECT_TRUE(saved.made);
    EXPECT_TRUE(saved.limit_reached);
    EXPECT_LE(saved.bytes, row.limit);
    EXPECT_EQ(saved.entries, row.copied);
    std::size_t copied = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(copy())) {
      if (entry.path().filename() == platform::kSkippedListName) continue;
      ++copied;
      // Whatever was copied, was copied whole.
      EXPECT_EQ(base::ReadFileBytes(entry.path()),
                base::ReadFileBytes(sandbox() / entry.path().filename()));
    }
    EXPECT_EQ(copied, row.copied);
    const std::vector<std::string> listed = SkippedLines(copy());
    ASSERT_EQ(listed.size(), 1u);
    const std::size_t colon = listed[0].find(": ");
    ASSERT_NE(colon, std::string::npos) << listed[0];
    EXPECT_TRUE(fs::exists(sandbox() / listed[0].substr(0, colon))) << listed[0];
    EXPECT_FALSE(fs::exists(copy() / listed[0].substr(0, colon))) << listed[0];
    EXPECT_EQ(listed[0].substr(colon + 2), row.listed_after_name);
  }
}

// Runs `work` as `nobody` when the test runs as root (root may search any
// directory, so only another user meets the permissions), in a child that
// reports through a pipe; what `work` returns.
std::string AsNonRoot(const fs::path& scratch, const std::function<std::string()>& work) {
  if (::geteuid() != 0) return work();
  constexpr uid_t kNobody = 65534;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(scratch)) {
    EXPECT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
  }
  EXPECT_EQ(::chown(scratch.c_str(), kNobody, kNobody), 0) << std::strerror(errno);
  return test_support::ReportFromChild([&]() -> std::string {
           if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
             return std::string("cannot become nobody: ") + std::strerror(errno);
           }
           return work();
         })
      .text;
}

// An entry that the copy cannot look at (its directory may be read but not
// searched) is listed with the reason, not left out unsaid.
TEST_F(CopySandboxTest, WhatCannotBeLookedAtIsListed) {
  fs::create_directory(sandbox() / "unsearchable");
  Write(sandbox() / "unsearchable" / "inner.txt", "inner");
  fs::permissions(sandbox() / "unsearchable", fs::perms::owner_read, fs::perm_options::replace);

  const std::string listed = AsNonRoot(scratch(), [&] {
    const platform::SandboxCopy saved = platform::CopySandbox(sandbox(), copy());
    return saved.error ? "error: " + *saved.error
                       : base::ReadFileBytes(copy() / platform::kSkippedListName);
  });

  EXPECT_EQ(listed,
            "unsearchable/inner.txt: cannot be read: " + std::string(std::strerror(EACCES)) + "\n");
}

// Below its depth bound a directory is listed, not entered. The walk keeps
// fewer directories open than the bound is deep, so the root is closed on
// the way down and read on where it stopped: its other entries are copied
// once each, whichever order the file system gives them.
TEST_F(CopySandboxTest, ADeepTreeIsCopiedToTheDepthBound) {
  fs::path deepest = sandbox();
  for (int level = 0; level < platform::kSandboxCopyDepth + 3; ++level) deepest /= "d";
  fs::create_directories(deepest);
  const std::vector<std::string> beside = {"a", "b", "c", "e", "f", "g"};
  for (const std::string& name : beside) base::WriteFileBytes(sandbox() / name, name);

  const platform::SandboxCopy saved = platform::CopySandbox(sandbox(), copy());

  EXPECT_FALSE(saved.error) << *saved.error;
  std::string relative = "d";
  for (int level = 1; level < platform::kSandboxCopyDepth; ++level) relative += "/d";
  EXPECT_TRUE(fs::is_directory(copy() / relative));
  EXPECT_FALSE(fs::exists(copy() / relative / "d"));
  EXPECT_EQ(SkippedLines(copy()),
            std::vector<std::string>{relative + "/d: a directory deeper than 16 levels; nothing "
                                                "below it was copied"});
  for (const std::string& name : beside) EXPECT_EQ(base::ReadFileBytes(copy() / name), name);
}

// The copy never replaces anything: an earlier copy, or a SKIPPED file the
// tool made itself, stays as it was.
TEST_F(CopySandboxTest, NeverReplacesWhatIsThere) {
  Write(sandbox() / "new.txt", "new");
  fs::create_directories(copy());
  Write(copy() / "old.txt", "old");

  const platform::SandboxCopy refused = platform::CopySandbox(sandbox(), copy());

  EXPECT_FALSE(refused.made);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(*refused.error, "cannot create " + copy().string() + ": File exists");
  EXPECT_EQ(base::ReadFileBytes(copy() / "old.txt"), "old");
  EXPECT_FALSE(fs::exists(copy() / "new.txt"));

  platform::RemoveTree(copy());
  Write(sandbox() / platform::kSkippedListName, "the tool's own");
  ASSERT_EQ(::mkfifo((sandbox() / "fifo").c_str(), 0600), 0);

  const platform::SandboxCopy saved = platform::CopySandbox(sandbox(), copy());

  EXPECT_TRUE(saved.made);
  EXPECT_EQ(saved.skipped, 1u);
  EXPECT_EQ(base::ReadFileBytes(copy() / platform::kSkippedListName), "the tool's own");
  ASSERT_TRUE(saved.error);
  EXPECT_EQ(*saved.error, "cannot list what was not copied in " +
                              (copy() / platform::kSkippedListName).string() + ": File exists");
}

// The files asked for come first, and the copies of a run share its
// allowance: the second copy, cut short by it, still holds the registry.
TEST_F(CopySandboxTest, TheFilesAskedForComeFirstAndTheRunsAllowanceIsShared) {
  fs::create_directories(sandbox() / "repo" / ".claude");
  base::WriteFileBytes(sandbox() / "repo" / ".claude" / "LIVE_AGENT_IDS.json", "{}");
  for (int file = 0; file < 50; ++file) {
    base::WriteFileBytes(sandbox() / ("many" + std::to_string(file)), "");
  }
  // 53 entries, a block each: the first copy leaves three blocks, the
  // directories and the registry of the second.
  constexpr std::uint64_t kBlock = platform::kSandboxCopyBlock;
  platform::CopyAllowance run(56 * kBlock);
  const std::string registry = "repo/.claude/LIVE_AGENT_IDS.json";
  // Asked for first, and met again by the walk: copied once, no error.
  const platform::SandboxCopy whole = platform::CopySandbox(
      sandbox(), scratch() / "run" / "1", platform::kSandboxCopyLimit, &run, {&registry, 1});
  EXPECT_FALSE(whole.error) << *whole.error;
  EXPECT_EQ(whole.entries, 53u);
  EXPECT_FALSE(whole.run_limit_reached);

  const platform::SandboxCopy cut = platform::CopySandbox(
      sandbox(), scratch() / "run" / "2", platform::kSandboxCopyLimit, &run, {&registry, 1});
  EXPECT_TRUE(cut.made);
  EXPECT_TRUE(cut.run_limit_reached);
  EXPECT_FALSE(cut.limit_reached);
  EXPECT_EQ(cut.entries, 3u);
  EXPECT_EQ(
      base::ReadFileBytes(scratch() / "run" / "2" / "repo" / ".claude" / "LIVE_AGENT_IDS.json"),
      "{}");
  const std::string skipped =
      base::ReadFileBytes(scratch() / "run" / "2" / platform::kSkippedListName);
  EXPECT_EQ(std::count(skipped.begin(), skipped.end(), '\n'), 1) << skipped;
  EXPECT_TRUE(skipped.ends_with(
      ": the copies of the run reached their bound of 224 KiB here; this entry and those "
      "after it were not copied\n"))
      << skipped;
  EXPECT_TRUE(run.Spent());
}

}  // namespace
