// The shared steps end a case with the path and the cause when the file
// system refuses, and the fragment search shows the whole text.
#include "cases/case_steps.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "harness/assert.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory for one test, removed afterwards.
class CaseStepsTest : public testing::Test {
 protected:
  test_support::ScratchDirectory scratch_{"case_steps_test"};
  fs::path directory_ = scratch_.path();
};

// The message with which `step` ended the case, or "" when it did not.
template <typename Step>
std::string FailureOf(Step step) {
  try {
    step();
  } catch (const harness::Failure& failure) {
    return failure.what();
  }
  return "";
}

TEST_F(CaseStepsTest, SetupStepsThatFailNameThePathAndTheCause) {
  const fs::path file = directory_ / "plain_file";
  cases::WriteFile(file, "x");
  EXPECT_EQ(FailureOf([&] { cases::CreateDirectories(file / "repo"); }),
            "cannot create directory " + (file / "repo").string() + ": Not a directory");
  EXPECT_EQ(
      FailureOf([&] { cases::WriteFile(directory_ / "missing" / "f.md", "x"); }),
      "cannot write " + (directory_ / "missing" / "f.md").string() + ": No such file or directory");
}

TEST_F(CaseStepsTest, WriteFileWritesExactlyTheBytesAndReadGivesThemBack) {
  const fs::path relative = fs::path("a") / "b" / "testid.md";
  const fs::path file = directory_ / relative;
  cases::CreateDirectories(file.parent_path());
  cases::WriteFile(file, "test context");
  EXPECT_EQ(fs::file_size(file), 12u);
  EXPECT_EQ(cases::ReadUtf8SandboxFile(directory_, relative), "test context");
  cases::WriteFile(file, "new");
  EXPECT_EQ(cases::ReadUtf8SandboxFile(directory_, relative), "new");
}

TEST_F(CaseStepsTest, ReadingNothingIsNoFailureButNoText) {
  EXPECT_EQ(cases::ReadUtf8SandboxFile(directory_, "absent.md"), std::nullopt);
  EXPECT_EQ(cases::ReadUtf8SandboxFile(directory_, fs::path("absent") / "testid.md"), std::nullopt);
}

TEST_F(CaseStepsTest, ReadUtf8SandboxFileRefusesIllFormedText) {
  const fs::path file = directory_ / "testid.md";
  cases::WriteFile(file, "inline-summary \xff\n");
  EXPECT_EQ(FailureOf([&] { cases::ReadUtf8SandboxFile(directory_, "testid.md"); }),
            "cannot read " + file.string() + ": stream did not contain valid UTF-8");
  cases::WriteFile(file, "inline-summary \xEF\xBF\xBD\n");  // U+FFFD itself is well-formed
  EXPECT_EQ(cases::ReadUtf8SandboxFile(directory_, "testid.md"), "inline-summary \xEF\xBF\xBD\n");
}

TEST_F(CaseStepsTest, ReadUtf8SandboxFileNamesWhatStandsInsteadOfAFile) {
  cases::CreateDirectories(directory_ / "testid.md");
  EXPECT_EQ(FailureOf([&] { cases::ReadUtf8SandboxFile(directory_, "testid.md"); }),
            "cannot read " + (directory_ / "testid.md").string() +
                ": it is a directory, not a regular file");
}

TEST(RequireContains, FailsWithTheMessageAndTheWholeText) {
  EXPECT_EQ(
      FailureOf([] { cases::RequireContains("a\nno live agents.\n", "No live agents.", "got: "); }),
      "got: a\nno live agents.\n");
  EXPECT_EQ(
      FailureOf([] { cases::RequireContains("x No live agents. y", "No live agents.", "got: "); }),
      "");
}

// The search skips ahead by the last byte it compared: every place a match
// can hide from a skip that goes too far, and the fragments that are no match.
TEST(RequireContains, FindsTheFragmentWhereverItStands) {
  using namespace std::string_view_literals;
  struct Row {
    std::string_view text;
    std::string_view fragment;
    bool found;
  };
  const Row rows[] = {
      {"No live agents.", "No live agents.", true},
      {"No live agents. x", "No live", true},
      {"x No live agents.", "agents.", true},
      {"aaab", "aab", true},
      {"abcabcabd", "abcabd", true},
      {"abababa", "aba", true},
      {"\xC3\xA4\xFF\0tail"sv, "\xFF\0t"sv, true},
      {"anything", "", true},
      {"", "", true},
      {"aaaa", "aab", false},
      {"abcabcab", "abcabd", false},
      {"agents", "No live agents.", false},
      {"", "x", false},
      {"No live agents", "No live agents.", false},
      {"o live agents.", "No live agents.", false},
  };
  for (const Row& row : rows) {
    const std::string failure =
        FailureOf([&] { cases::RequireContains(row.text, row.fragment, "got: "); });
    EXPECT_EQ(failure.empty(), row.found) << row.fragment << " in " << row.text;
  }
}

}  // namespace
