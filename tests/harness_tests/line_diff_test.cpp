// The unified line diff of failure messages.
#include "base/line_diff.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

std::string Diff(std::string_view old_text, std::string_view new_text) {
  return UnifiedLineDiff(old_text, new_text, "old", "new");
}

TEST(UnifiedLineDiffTest, ShowsTheChangedLinesWithTheirContextInHunks) {
  struct Row {
    std::string old_text;
    std::string new_text;
    std::string hunks;  // what follows the two header lines
  };
  const Row rows[] = {
      {"", "ID\nx\n", "@@ -0,0 +1,2 @@\n+ID\n+x\n"},
      {"gone\n", "", "@@ -1,1 +0,0 @@\n-gone\n"},
      {"a\nb\nc\n", "a\nB\nc\n", "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
      // A missing final line feed, a carriage return: differences of their own.
      {"a\n", "a", "@@ -1,1 +1,1 @@\n-a\n+a\n\\ No newline at end of file\n"},
      {"no\n", "no\r\n", "@@ -1,1 +1,1 @@\n-no\n+no\\u{d}\n"},
      // An escape sequence is shown, not sent to the terminal.
      {"x\n", "\x1b[2Jx\n", "@@ -1,1 +1,1 @@\n-x\n+\\u{1b}[2Jx\n"},
      // Spaces and tabs, as in a table, stay as they are; of the characters
      // around the controls, only DEL and U+0080 to U+009F are escaped.
      {"one two\n", "one\ttwo ~\x7f\xc2\x80\xc2\x9f\xc2\xa0\n",
       "@@ -1,1 +1,1 @@\n-one two\n+one\ttwo ~\\u{7f}\\u{80}\\u{9f}\xc2\xa0\n"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Diff(row.old_text, row.new_text), "--- old\n+++ new\n" + row.hunks)
        << row.old_text << " -> " << row.new_text;
  }
  EXPECT_EQ(Diff("same\n", "same\n"), "");
}

TEST(UnifiedLineDiffTest, ChangesFarApartAreHunksOfTheirOwn) {
  std::string old_text;
  for (int line = 1; line <= 20; ++line) old_text += std::to_string(line) + "\n";
  std::string new_text = old_text;
  new_text.replace(new_text.find("2\n"), 2, "two\n");
  new_text.replace(new_text.find("19\n"), 3, "nineteen\n");
  const std::string diff = Diff(old_text, new_text);
  EXPECT_EQ(diff.substr(0, diff.find("\n@@", 20) + 1),
            "--- old\n+++ new\n@@ -1,5 +1,5 @@\n 1\n-2\n+two\n 3\n 4\n 5\n");
  EXPECT_NE(diff.find("-19\n+nineteen\n 20\n"), std::string::npos) << diff;
}

}  // namespace
}  // namespace base
