#include "base/shell_word.h"

#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include "frame/process.h"
#endif

namespace base {
namespace {

struct Word {
  std::string text;
  std::string shown;
};

void PrintTo(const Word& word, std::ostream* out) { *out << word.shown; }

class ShellWordTest : public testing::TestWithParam<Word> {};

TEST_P(ShellWordTest, QuotesOnlyWhatAShellWouldReadOtherwise) {
  EXPECT_EQ(ShellWord(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Words, ShellWordTest,
                         testing::Values(Word{"golden_list_empty", "golden_list_empty"},
                                         Word{"/opt/deze-1.2/bin/deze", "/opt/deze-1.2/bin/deze"},
                                         Word{"--exact", "--exact"}, Word{"a,b:c+d@e", "a,b:c+d@e"},
                                         Word{"", "''"}, Word{"two words", "'two words'"},
                                         Word{"it's", "'it'\\''s'"}, Word{"$HOME", "'$HOME'"},
                                         Word{"a=b", "'a=b'"}, Word{"~", "'~'"},
                                         Word{"*.md", "'*.md'"},
                                         Word{"line\nbreak", "'line\nbreak'"}, Word{"%1", "'%1'"},
                                         Word{"caf\xc3\xa9", "'caf\xc3\xa9'"},
                                         Word{"back\\slash", "'back\\slash'"}));

#ifndef _WIN32
// The words as a real shell reads them: each comes back byte for byte.
TEST(ShellWordTest, AShellReadsEveryWordBackUnchanged) {
  const std::string words[] = {
      "plain", "",          "two words",   "it's", "'''", "$HOME `id` $(id)",
      "a=b",   "tab\there", "line\nbreak", "\\",   "!",   "\xff\xfe"};
  std::string script = "printf '%s\\0'";
  std::string expected;
  for (const std::string& word : words) {
    script += " " + ShellWord(word);
    expected += word + '\0';
  }
  const frame::RunResult run =
      frame::Run({"/bin/sh", {"-c", script}, {}, {}}, std::chrono::seconds(60));
  EXPECT_EQ(run.exit_code, 0) << run.stderr_bytes;
  EXPECT_EQ(run.stdout_bytes, expected);
}
#endif

}  // namespace
}  // namespace base
