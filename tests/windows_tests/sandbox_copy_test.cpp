// Copying a failed case's sandbox on Windows: files and directories whole,
// the bound kept, and an existing copy never replaced.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/file_io.h"
#include "platform/sandbox_copy.h"
#include "platform/sandbox_tree.h"

namespace {

namespace fs = std::filesystem;

fs::path Scratch(const char* name) {
  return fs::temp_directory_path() /
         (std::string(name) + "_" + std::to_string(GetCurrentProcessId()));
}

TEST(CopySandbox, CopiesTheTreeWithinItsBoundAndNeverReplacesACopy) {
  const fs::path scratch = Scratch("copy_sandbox");
  const fs::path sandbox = scratch / "sandbox";
  const fs::path copy = scratch / "saved" / "a_case";
  fs::create_directories(sandbox / "repo" / ".claude");
  base::WriteFileBytes(sandbox / "repo" / ".claude" / "LIVE_AGENT_IDS.json", "{}");
  base::WriteFileBytes(sandbox / "large.md", std::string(5 * platform::kSandboxCopyBlock, 'x'));

  // Room for the two directories, the registry and one block of the
  // five-block file, which cannot fit whatever order the entries come in.
  const platform::SandboxCopy saved =
      platform::CopySandbox(sandbox, copy, 4 * platform::kSandboxCopyBlock);

  EXPECT_TRUE(saved.made);
  EXPECT_FALSE(saved.error) << *saved.error;
  EXPECT_TRUE(saved.limit_reached);
  EXPECT_EQ(saved.entries, 3u);
  EXPECT_EQ(base::ReadFileBytes(copy / "repo" / ".claude" / "LIVE_AGENT_IDS.json"), "{}");
  EXPECT_FALSE(fs::exists(copy / "large.md"));
  EXPECT_EQ(base::ReadFileBytes(copy / platform::kSkippedListName),
            "large.md: 20480 bytes, more than is left of the copy's bound of 16 KiB\n");

  const platform::SandboxCopy again = platform::CopySandbox(sandbox, copy);
  EXPECT_FALSE(again.made);
  EXPECT_TRUE(fs::exists(copy / platform::kSkippedListName));

  platform::RemoveTree(scratch);
}

// The files asked for come first, and the copies of a run share its
// allowance: the second copy, cut short by it, still holds the registry.
TEST(CopySandbox, TheFilesAskedForComeFirstAndTheRunsAllowanceIsShared) {
  const fs::path scratch = Scratch("copy_first");
  const fs::path sandbox = scratch / "sandbox";
  fs::create_directories(sandbox / "repo" / ".claude");
  base::WriteFileBytes(sandbox / "repo" / ".claude" / "LIVE_AGENT_IDS.json", "{}");
  for (int file = 0; file < 50; ++file) {
    base::WriteFileBytes(sandbox / ("many" + std::to_string(file)), "");
  }
  // 53 entries, a block each: the first copy leaves three blocks, the
  // directories and the registry of the second.
  constexpr std::uint64_t kBlock = platform::kSandboxCopyBlock;
  platform::CopyAllowance run(56 * kBlock);
  const platform::SandboxCopy whole =
      platform::CopySandbox(sandbox, scratch / "run" / "1", platform::kSandboxCopyLimit, &run);
  EXPECT_EQ(whole.entries, 53u);
  EXPECT_FALSE(whole.run_limit_reached);

  const std::string registry = "repo/.claude/LIVE_AGENT_IDS.json";
  const platform::SandboxCopy cut = platform::CopySandbox(
      sandbox, scratch / "run" / "2", platform::kSandboxCopyLimit, &run, {&registry, 1});
  EXPECT_TRUE(cut.made);
  EXPECT_TRUE(cut.run_limit_reached);
  EXPECT_FALSE(cut.limit_reached);
  EXPECT_EQ(cut.entries, 3u);
  EXPECT_EQ(base::ReadFileBytes(scratch / "run" / "2" / "repo" / ".claude" / "LIVE_AGENT_IDS.json"),
            "{}");
  const std::string skipped =
      base::ReadFileBytes(scratch / "run" / "2" / platform::kSkippedListName);
  EXPECT_EQ(std::count(skipped.begin(), skipped.end(), '\n'), 1) << skipped;
  EXPECT_TRUE(skipped.ends_with(
      ": the copies of the run reached their bound of 224 KiB here; this entry and those "
      "after it were not copied\n"))
      << skipped;
  EXPECT_TRUE(run.Spent());
  platform::RemoveTree(scratch);
}

}  // namespace
