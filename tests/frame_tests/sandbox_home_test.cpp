// The sandbox home: where and how it is made, what it holds, when it goes.
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "base/file_io.h"
#include "frame/sandbox_home.h"
#include "frame/text_form.h"
#include "frame/tool.h"
#include "harness/assert.h"
#include "harness/cleanup_registry.h"
#include "scratch_directory.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using frame::SandboxHome;
using frame_tests::ScopedEnv;

// Gives bare names of the direct entries only, in whatever order the file system lists them; the
// comparisons below expect a single entry, so no sorting is needed.
std::vector<std::string> EntryNames(const fs::path& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(SandboxHome, HoldsOnlyTheSettingsFileNamingTheTool) {
  harness::RunContext context({});
  // Set before `Create`, since the settings file it writes carries this path.
  ScopedEnv tool("DEZE_BINARY", "/opt/deze/bin/deze");
  SandboxHome home = SandboxHome::Create(context);
  const fs::path& path = home.path();

  EXPECT_TRUE(path.is_absolute());
  // The temporary directory may itself be given as a relative path, so it is made absolute before
  // the comparison.
  EXPECT_EQ(path.parent_path(), fs::absolute(fs::temp_directory_path()));
  const std::string name = path.filename().string();
  // Four characters of ".tmp" and six letters or digits, as in .tmpa1B2c3. The cast matters
  // because `isalnum` is undefined for a negative char.
  EXPECT_TRUE(name.size() == 10 && name.starts_with(".tmp") &&
              std::all_of(name.begin() + 4, name.end(),
                          [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
      << path;
  // An exact comparison: the owner has full access, and neither the group nor others have any.
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);
  EXPECT_EQ(EntryNames(path), std::vector<std::string>{".claude"});
  EXPECT_TRUE(fs::is_directory(path / ".claude"));
  EXPECT_EQ(EntryNames(path / ".claude"), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(base::ReadFileBytes(path / ".claude" / "settings.json"),
            R"({"env":{"DEZE":"/opt/deze/bin/deze","LIVE":"/opt/deze/bin/deze live"},"hooks":{}})");
}

TEST(SandboxHome, RelativeTemporaryDirectoryCountsFromTheWorkingDirectory) {
  harness::RunContext context({});
  // The directory is made in the working directory, which other test processes may share; the
  // process id keeps their names apart.
  const std::string relative = "frame_tests_tmp_" + std::to_string(::getpid());
  fs::create_directory(relative);
  {
    // Declared before the sandbox, so it is destroyed after it: the sandbox goes while TMPDIR
    // still names this directory.
    ScopedEnv tmpdir("TMPDIR", relative.c_str());
    SandboxHome home = SandboxHome::Create(context);
    EXPECT_TRUE(home.path().is_absolute());
    EXPECT_EQ(home.path().parent_path(), fs::current_path() / relative);
    EXPECT_TRUE(fs::exists(home.path() / ".claude" / "settings.json"));
  }
  // The sandbox is gone, but the temporary directory it was made in is left standing.
  EXPECT_TRUE(fs::is_empty(relative));
  fs::remove_all(relative);
}

TEST(SandboxHome, SetupFailureEndsTheCaseWithTheCause) {
  harness::RunContext context({});
  const test_support::ScratchDirectory scratch("frame_tests_file");
  const fs::path not_a_directory = scratch.path() / "file";
  // The path exists but is a regular file, so the failure comes from its kind and not from its
  // absence.
  base::WriteFileBytes(not_a_directory, "");
  {
    ScopedEnv tmpdir("TMPDIR", not_a_directory.c_str());
    EXPECT_EQ(frame_tests::FailureMessage([&] { SandboxHome::Create(context); }),
              "Failed to find the temporary directory: Not a directory");
  }
  fs::remove(not_a_directory);
}

// A taken name is the one failure that draws another name: any other ends
// the case with its cause, here a path one sandbox name too long.
TEST(SandboxHome, AFailureToMakeItEndsTheCaseWithItsCause) {
  harness::RunContext context({});
  const test_support::ScratchDirectory scratch("frame_tests_long");
  fs::path parent = scratch.path();
  while (parent.native().size() < PATH_MAX - 8) parent /= std::string(200, 'd');
  // The loop ends at or past PATH_MAX - 8, so the last component is dropped and one of fitting
  // length takes its place. With a PATH_MAX of 4096 the parent ends up 4089 characters long,
  // separator included: short enough to create, while a slash and a ten-character sandbox name
  // make 4100.
  parent = parent.parent_path();
  parent /= std::string(PATH_MAX - 8 - parent.native().size(), 'd');
  fs::create_directories(parent);
  {
    ScopedEnv tmpdir("TMPDIR", parent.c_str());
    const std::string message = frame_tests::FailureMessage([&] { SandboxHome::Create(context); });
    // The drawn characters of the name cannot be predicted, so the message is checked only before
    // and after them.
    EXPECT_TRUE(message.starts_with("Failed to create " + parent.string() + "/.tmp")) << message;
    EXPECT_TRUE(
        message.ends_with(": " + std::error_code(ENAMETOOLONG, std::generic_category()).message()))
        << message;
  }
}

TEST(SandboxHome, RemovedWithEverythingInItWhenTheCaseEnds) {
  harness::RunContext context({});
  fs::path passed;
  {
    SandboxHome home = SandboxHome::Create(context);
    // Copied out of the block, because the handle is gone by the time the path is checked.
    passed = home.path();
    // Nested content, so removing the sandbox has to be recursive.
    fs::create_directories(passed / ".ziv" / "psyches" / "tracked");
    base::WriteFileBytes(passed / ".ziv" / "psyches" / "tracked" / "a.md", "x");
  }
  EXPECT_FALSE(fs::exists(passed));

  fs::path failed;
  // The failure leaves the lambda while `home` is alive, so the sandbox is removed on the way out,
  // before the message is returned.
  std::string message = frame_tests::FailureMessage([&failed, &context] {
    SandboxHome home = SandboxHome::Create(context);
    failed = home.path();
    fs::create_directory(failed / "repo");
    harness::Fail("case failed");
  });
  EXPECT_EQ(message, "case failed");
  // An empty path does not exist either, so without this the next check would pass even if no
  // sandbox had been made.
  ASSERT_FALSE(failed.empty());
  EXPECT_FALSE(fs::exists(failed));
}

TEST(SandboxHome, OwnershipMovesWithTheHandle) {
  harness::RunContext context({});
  SandboxHome first = SandboxHome::Create(context);
  // A copy taken before the move, which leaves the path of `first` empty.
  const fs::path first_path = first.path();
  SandboxHome moved = std::move(first);
  EXPECT_EQ(moved.path(), first_path);
  EXPECT_TRUE(first.path().empty());  // NOLINT(bugprone-use-after-move): checked on purpose
  { SandboxHome ended = std::move(moved); }
  // The path went through two moves and the sandbox went with the last handle, `ended`, when its
  // block closed.
  EXPECT_FALSE(fs::exists(first_path));

  SandboxHome kept = SandboxHome::Create(context);
  SandboxHome replaced = SandboxHome::Create(context);
  const fs::path kept_path = kept.path();
  const fs::path replaced_path = replaced.path();
  // Assignment ends the sandbox the target held and takes over the other, which must survive the
  // exchange.
  replaced = std::move(kept);
  EXPECT_FALSE(fs::exists(replaced_path));
  EXPECT_TRUE(fs::exists(kept_path));
  EXPECT_EQ(replaced.path(), kept_path);
}

TEST(SandboxHome, EverySandboxHasItsOwnPath) {
  harness::RunContext context({});
  // All the handles stay alive until the end, so 200 sandboxes exist at once. Growing the vector
  // moves handles about, and the set drops duplicates, so a repeated path would make the count
  // fall short.
  std::vector<SandboxHome> homes;
  std::set<fs::path> paths;
  for (int i = 0; i < 200; ++i) {
    homes.push_back(SandboxHome::Create(context));
    paths.insert(homes.back().path());
  }
  EXPECT_EQ(paths.size(), 200u);
}

TEST(SandboxHomeDeathTest, InterruptedSuiteLeavesNoSandbox) {
  harness::RunContext context({});
  // In this style the child starts the test program afresh and runs this test up to the statement
  // below. It exits with 0 only if the teardown removed the sandbox while its handle was still
  // alive and reported nothing left behind; `_Exit` then skips the destructors.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The teardown ends this process's registrations for good, so it happens in
  // a child process of the test.
  EXPECT_EXIT(
      {
        SandboxHome home = SandboxHome::Create(context);
        const fs::path path = home.path();
        const harness::Teardown teardown = harness::TearDownRun();
        std::_Exit(!fs::exists(path) && teardown.not_removed.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SettingsText, SlashesTheToolPathAndEscapesOnlyWhatJsonRequires) {
  struct Row {
    std::string_view tool_path;
    std::string_view text;
  };
  // Backslashes become slashes, quotes and control characters below 0x20 are escaped, and 0x7F and
  // valid UTF-8 pass through as they are. In the last row 0xFF and 0xFE each turn into U+FFFD, the
  // bytes EF BF BD. Raw strings do not interpret \x7F, so those literals are split around it.
  const Row rows[] = {
      {R"(C:\tools\deze.exe)",
       R"({"env":{"DEZE":"C:/tools/deze.exe","LIVE":"C:/tools/deze.exe live"},"hooks":{}})"},
      {"/usr/local/bin/deze",
       R"({"env":{"DEZE":"/usr/local/bin/deze","LIVE":"/usr/local/bin/deze live"},"hooks":{}})"},
      {"", R"({"env":{"DEZE":"","LIVE":" live"},"hooks":{}})"},
      {"/opt/a b/caf\xC3\xA9/deze",
       "{\"env\":{\"DEZE\":\"/opt/a b/caf\xC3\xA9/deze\",\"LIVE\":\"/opt/a b/caf\xC3\xA9/deze "
       "live\"},\"hooks\":{}}"},
      {R"(/tmp/say "hi"/deze)",
       R"({"env":{"DEZE":"/tmp/say \"hi\"/deze","LIVE":"/tmp/say \"hi\"/deze live"},"hooks":{}})"},
      {"/tmp/line\nbreak\x01\x7F/deze", R"({"env":{"DEZE":"/tmp/line\nbreak\u0001)"
                                        "\x7F"
                                        R"(/deze","LIVE":"/tmp/line\nbreak\u0001)"
                                        "\x7F"
                                        R"(/deze live"},"hooks":{}})"},
      // A path that is not UTF-8 in its text form.
      {"/opt/\xFF\xFE/deze",
       "{\"env\":{\"DEZE\":\"/opt/\xEF\xBF\xBD\xEF\xBF\xBD/deze\",\"LIVE\":\"/opt/"
       "\xEF\xBF\xBD\xEF\xBF\xBD/deze "
       "live\"},\"hooks\":{}}"},
  };
  for (const Row& row : rows) {
    const std::string text = frame::SettingsText(row.tool_path);
    EXPECT_EQ(text, row.text) << row.tool_path;
    // Every one is valid JSON that gives the slashed text form back.
    std::string slashed = frame::TextForm(row.tool_path);
    // The text form comes first and the slashes second, built here without `SettingsText` so that
    // the parsed values are compared with an independent result.
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    // Throws on malformed JSON, which fails the test.
    nlohmann::json settings = nlohmann::json::parse(text);
    EXPECT_EQ(settings["env"]["DEZE"], slashed);
    EXPECT_EQ(settings["env"]["LIVE"], slashed + " live");
  }
}

TEST(SandboxHome, EmptyToolPathStillGivesACompleteSandbox) {
  harness::RunContext context({});
  ScopedEnv tool("DEZE_BINARY", "");
  SandboxHome home = SandboxHome::Create(context);
  // An empty path is no setup failure: the file is still written, and LIVE keeps the space before
  // its argument.
  EXPECT_EQ(base::ReadFileBytes(home.path() / ".claude" / "settings.json"),
            R"({"env":{"DEZE":"","LIVE":" live"},"hooks":{}})");
}

}  // namespace
