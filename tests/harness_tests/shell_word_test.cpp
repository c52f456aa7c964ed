/*
 * Checks that ShellWord writes a text as one word of a shell command, bare where the shell would
 * read it as it stands and in single quotes otherwise. A table fixes the exact form for each kind
 * of character, and outside Windows a second test lets a real /bin/sh read the quoted words and
 * compares the bytes it prints.
 */
#include "base/shell_word.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#ifndef _WIN32
#include "frame/process.h"
#include "row_name.h"
#endif

namespace base {
namespace {

struct Word {
  std::string_view name;  // the row's test name
  std::string text;
  std::string shown;
};

void PrintTo(const Word& word, std::ostream* out) { *out << word.shown; }

class ShellWordTest : public testing::TestWithParam<Word> {};

TEST_P(ShellWordTest, QuotesOnlyWhatAShellWouldReadOtherwise) {
  EXPECT_EQ(ShellWord(GetParam().text), GetParam().shown);
}

// An empty text needs '' or it would vanish from the command. An apostrophe cannot stand inside
// single quotes, so the quotes are closed, \' is added and they are opened again.
INSTANTIATE_TEST_SUITE_P(
    Words, ShellWordTest,
    testing::Values(Word{"case_name", "golden_list_empty", "golden_list_empty"},
                    Word{"path", "/opt/deze-1.2/bin/deze", "/opt/deze-1.2/bin/deze"},
                    Word{"option", "--exact", "--exact"},
                    Word{"letters_and_digits_to_their_ends", "azAZ09", "azAZ09"},
                    Word{"punctuation_a_shell_keeps", "a,b:c+d@e", "a,b:c+d@e"},
                    Word{"empty", "", "''"}, Word{"space", "two words", "'two words'"},
                    Word{"apostrophe", "it's", "'it'\\''s'"}, Word{"dollar", "$HOME", "'$HOME'"},
                    Word{"equals_sign", "a=b", "'a=b'"}, Word{"tilde", "~", "'~'"},
                    Word{"glob", "*.md", "'*.md'"},
                    Word{"line_break", "line\nbreak", "'line\nbreak'"},
                    Word{"percent", "%1", "'%1'"},
                    Word{"non_ascii", "caf\xc3\xa9", "'caf\xc3\xa9'"},
                    Word{"backslash", "back\\slash", "'back\\slash'"}),
    test_support::RowName{});

#ifndef _WIN32
// The words as a real shell reads them: each comes back byte for byte.
TEST(ShellWordTest, AShellReadsEveryWordBackUnchanged) {
  const std::string words[] = {
      "plain", "",          "two words",   "it's", "'''", "$HOME `id` $(id)",
      "a=b",   "tab\there", "line\nbreak", "\\",   "!",   "\xff\xfe"};
  // printf repeats its format for each argument, so every word comes back with a NUL after it, a
  // byte no argument can contain.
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
