#include "frame/moved_paths.h"

#include <gtest/gtest.h>

namespace {

// Only paths at or beneath a moved sandbox move, not a sibling whose name
// merely begins alike.
TEST(MovedPaths, ShowASavedSandboxAndWhatIsBeneathItAsTheCopy) {
  frame::MovedPaths moved;
  EXPECT_EQ(moved("/tmp/.tmpABC/repo"), "/tmp/.tmpABC/repo");
  moved.Add("/tmp/.tmpABC", "/saved/case");
  EXPECT_EQ(moved("/tmp/.tmpABC"), "/saved/case");
  EXPECT_EQ(moved("/tmp/.tmpABC/repo"), "/saved/case/repo");
  EXPECT_EQ(moved("/tmp/.tmpABCD/repo"), "/tmp/.tmpABCD/repo");
  EXPECT_EQ(moved("/elsewhere"), "/elsewhere");
}

}  // namespace
