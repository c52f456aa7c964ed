// Publishing on Windows, through the platform layer itself: a publication
// that fails part-way leaves neither a temporary file nor a changed target.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// Lists every entry whatever its name, so a leftover is found without knowing how temporary files
// are named.
std::vector<std::string> Names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(Publication, ASourceThatFailsPartWayLeavesNoTemporaryFile) {
  const test_support::ScratchDirectory scratch("publication");
  const deze::platform::Place place{scratch.path(), "a.md"};
  int chunks = 0;
  // The first call delivers data and the second throws, so the failure comes when publishing is
  // already under way.
  const deze::platform::ChunkSource failing = [&]() -> std::string_view {
    if (++chunks == 1) return "first chunk";
    throw std::runtime_error("the source failed");
  };
  for (const deze::platform::Existing existing :
       {deze::platform::Existing::kReplace, deze::platform::Existing::kKeep}) {
    // The source's own exception has to reach the caller in both modes.
    EXPECT_THROW(deze::platform::PublishFile(place, failing, existing,
                                             [](std::string_view) { return true; }),
                 std::runtime_error);
    // The target did not exist before, so a.md must be absent too.
    EXPECT_EQ(Names(scratch.path()), std::vector<std::string>{});
    // Without this reset the second mode would start at 2, and its source would throw before
    // giving any chunk.
    chunks = 0;
  }
}

}  // namespace
