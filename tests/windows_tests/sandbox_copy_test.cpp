// Copying a failed case's sandbox on Windows: files and directories whole,
// the bound kept, and an existing copy never replaced.
#include <windows.h>

#include <gtest/gtest.h>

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

}  // namespace
