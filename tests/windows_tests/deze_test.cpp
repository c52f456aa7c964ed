// deze on Windows, through its real binary: non-ASCII text in arguments,
// paths and output, its data home beneath USERPROFILE, and publishing files
// that replace or keep what is there.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "frame/process.h"
#include "probe_support.h"

namespace {

namespace fs = std::filesystem;

using windows_tests::PathFromUtf8;
using windows_tests::Utf8Of;

// A home directory with spaces and non-ASCII letters in its path, removed at
// the end of the test.
class NonAsciiHome {
 public:
  // Two non-ASCII letters, of two and three bytes in UTF-8, go through PathFromUtf8 so that the
  // code page cannot change them. The process id keeps test processes running side by side apart.
  // Within one test, objects alive together need different names: the same name gives the same
  // path, and the first to end would delete the other's files.
  explicit NonAsciiHome(std::string_view name = "home")
      : path_(fs::temp_directory_path() /
              PathFromUtf8("deze " + std::string(name) + " \xC3\xBC\xE6\x97\xA5 " +
                           std::to_string(GetCurrentProcessId()))) {
    fs::create_directories(path_);
  }
  ~NonAsciiHome() {
    // With an error code, remove_all reports a failure here instead of throwing out of the
    // destructor, which would end the whole test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A copy would share the path, and its end would remove the directory while the original still
  // uses it.
  NonAsciiHome(const NonAsciiHome&) = delete;
  NonAsciiHome& operator=(const NonAsciiHome&) = delete;

  const fs::path& path() const { return path_; }
  // Only builds the path, so the file need not exist: the id testid gives
  // .ziv\psyches\tracked\testid.md below the home. Tests read that file directly, to check the
  // tool's work without relying on the tool.
  fs::path tracked(std::string_view id) const {
    return path_ / ".ziv" / "psyches" / "tracked" / (std::string(id) + ".md");
  }

  // Puts live before the arguments, so {"fork", "testid", "copy"} runs as live fork testid copy. A
  // child that takes over 60 seconds ends in an exception from frame::Run, which fails the test.
  frame::RunResult Deze(std::vector<std::string> args) const {
    frame::Command command;
    command.program = WINDOWS_TESTS_DEFAULT_TOOL_PATH;
    command.args = {"live"};
    command.args.insert(command.args.end(), args.begin(), args.end());
    // All three variables point into this directory, so the tool's files land where tracked()
    // looks and not in the data home of whoever runs the tests.
    command.env_overrides = {{"HOME", Utf8Of(path_)},
                             {"USERPROFILE", Utf8Of(path_)},
                             {"ZIV_HOME", Utf8Of(path_ / ".ziv")}};
    return frame::Run(command, std::chrono::seconds(60));
  }

 private:
  fs::path path_;
};

// The text goes in as an argument, is read from the file and then comes back through stdout, so a
// conversion fault in storing can be told from one in printing.
TEST(Deze, SavedContextKeepsNonAsciiTextAndLineEndsByteForByte) {
  const NonAsciiHome home;
  // The characters take two, three and four bytes in UTF-8; the last needs a surrogate pair in the
  // UTF-16 command line. The bare line feed and the CR LF pair both have to survive: a stream in
  // text mode would write the first as CR LF.
  const std::string summary = "r\xC3\xA9sum\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80\nline\r\nend\n";
  ASSERT_EQ(home.Deze({"context-save", "testid", summary}).exit_code, 0);
  EXPECT_EQ(base::ReadFileBytes(home.tracked("testid")), summary);
  const frame::RunResult download = home.Deze({"psyche-download", "testid"});
  EXPECT_EQ(download.exit_code, 0) << download.stderr_bytes;
  EXPECT_EQ(download.stdout_bytes, summary);
}

TEST(Deze, SaveReplacesAnExistingContextAndForkKeepsOne) {
  const NonAsciiHome home;
  ASSERT_EQ(home.Deze({"context-save", "testid", "one"}).exit_code, 0);
  ASSERT_EQ(home.Deze({"context-save", "testid", "two"}).exit_code, 0);
  EXPECT_EQ(base::ReadFileBytes(home.tracked("testid")), "two");

  ASSERT_EQ(home.Deze({"context-save", "taken", "other"}).exit_code, 0);
  // The target id already has a context, so fork has to fail, and the read below shows that the
  // old text "other" is still there.
  const frame::RunResult refused = home.Deze({"fork", "testid", "taken"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.stderr_bytes.find("already has a tracked context"), std::string::npos)
      << refused.stderr_bytes;
  EXPECT_EQ(base::ReadFileBytes(home.tracked("taken")), "other");

  // With a free id the same fork succeeds and copies "two", the text of the second save.
  EXPECT_EQ(home.Deze({"fork", "testid", "copy"}).exit_code, 0);
  EXPECT_EQ(base::ReadFileBytes(home.tracked("copy")), "two");

  // No temporary file is left beside the published ones.
  std::vector<std::string> names;
  // The id given here does not matter, since only the parent directory of the path is used.
  for (const fs::directory_entry& entry : fs::directory_iterator(home.tracked("x").parent_path())) {
    names.push_back(Utf8Of(entry.path().filename()));
  }
  // The directory iterator gives its entries in no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"copy.md", "taken.md", "testid.md"}));
}

// HOME names a second directory, so a tool that preferred it would leave files there and fail the
// last check.
TEST(Deze, DataHomeIsBeneathUserprofileWhenZivHomeIsEmpty) {
  const NonAsciiHome home;
  // Needs a name of its own, as both directories carry the same process id.
  const NonAsciiHome elsewhere("elsewhere");
  frame::Command command;
  command.program = WINDOWS_TESTS_DEFAULT_TOOL_PATH;
  command.args = {"live", "context-save", "testid", "saved"};
  // ZIV_HOME is overridden with an empty text and not just left out, because a variable left out
  // would be inherited from the suite's environment.
  command.env_overrides = {
      {"HOME", Utf8Of(elsewhere.path())}, {"USERPROFILE", Utf8Of(home.path())}, {"ZIV_HOME", ""}};
  ASSERT_EQ(frame::Run(command, std::chrono::seconds(60)).exit_code, 0);
  EXPECT_EQ(base::ReadFileBytes(home.tracked("testid")), "saved");
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// Below the data home no reparse point is followed: psyches/tracked, a
// directory link that leads out of it (made by the build, see
// CMakeLists.txt), is refused and named by every subcommand, and nothing
// outside is read or changed.
TEST(Deze, ReparsePointsBelowTheDataHomeAreRefused) {
  const fs::path fixture = PathFromUtf8(WINDOWS_TESTS_REPARSE_FIXTURE);
  const fs::path data_home = fixture / "home";
  const fs::path link = data_home / "psyches" / "tracked";
  // For a link these are the attributes of the link itself, not of the directory it leads to.
  const DWORD attributes = GetFileAttributesW(link.c_str());
  // The failure value has every bit set, so it would pass for a reparse point if it were not
  // tested first.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "the build could not make " << Utf8Of(link) << " a directory link";
  }
  // The subcommands cover reading, saving, clearing, forking and listing. The ids y and z are not
  // among the files outside, so a save or fork that went through the link would show as a new name
  // in the listing below.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"psyche-download", "x"},
                                               {"context-save", "y", "summary"},
                                               {"clear-psyche", "x"},
                                               {"fork", "x", "z"},
                                               {"list-psyches"}}) {
    SCOPED_TRACE(args.front());
    frame::Command command;
    command.program = WINDOWS_TESTS_DEFAULT_TOOL_PATH;
    command.args = {"live"};
    command.args.insert(command.args.end(), args.begin(), args.end());
    command.env_overrides = {{"HOME", Utf8Of(fixture)},
                             {"USERPROFILE", Utf8Of(fixture)},
                             {"ZIV_HOME", Utf8Of(data_home)}};
    const frame::RunResult result = frame::Run(command, std::chrono::seconds(60));
    EXPECT_EQ(result.exit_code, 1);
    // The message has to name the link itself, not the file that was asked for beneath it.
    EXPECT_NE(result.stderr_bytes.find(Utf8Of(link) + " is a reparse point"), std::string::npos)
        << result.stderr_bytes;
    // Empty output shows that no text from beyond the link was printed before the refusal.
    EXPECT_EQ(result.stdout_bytes, "");
  }
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(fixture / "outside")) {
    names.push_back(Utf8Of(entry.path().filename()));
  }
  EXPECT_EQ(names, std::vector<std::string>{"x.md"});
  EXPECT_EQ(base::ReadFileBytes(fixture / "outside" / "x.md"), "outside context");
}

}  // namespace
