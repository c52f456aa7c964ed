#include "base/cut_in_middle.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(CutInMiddle, KeepsBothEndsWholeCharactersAndCountsWhatIsLeftOut) {
  EXPECT_EQ(CutInMiddle("abcdefgh", 8), "abcdefgh");
  EXPECT_EQ(CutInMiddle("abcdefghij", 8), "abcd\n[... 2 bytes left out ...]\nghij");
  // "\xC3\xA9" is one character: neither end splits it.
  EXPECT_EQ(CutInMiddle("abc\xC3\xA9"
                        "defg\xC3\xA9"
                        "xyz",
                        8),
            "abc\n[... 8 bytes left out ...]\nxyz");
}

TEST(CutInMiddle, StepsOverAtMostThreeContinuationBytes) {
  // A longer run of continuation bytes is no character; the log's text form
  // replaces what is left of it.
  EXPECT_EQ(CutInMiddle(std::string(20, '\x80'), 8), "\x80\n[... 18 bytes left out ...]\n\x80");
}

TEST(CutMiddle, CutsBytesExactlyWhenCharactersDoNotMatter) {
  const MiddleCut cut = CutMiddle(
      "abc\xC3\xA9"
      "defg\xC3\xA9"
      "xyz",
      8, false);
  EXPECT_EQ(cut.head, "abc\xC3");
  EXPECT_EQ(cut.tail,
            "\xA9"
            "xyz");
  EXPECT_EQ(cut.left_out, 6u);
  const MiddleCut whole = CutMiddle("abcdefgh", 8, false);
  EXPECT_TRUE(whole.whole());
  EXPECT_EQ(whole.head, "abcdefgh");
}

}  // namespace
}  // namespace base
