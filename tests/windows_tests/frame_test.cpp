// The rest of the frame on Windows: golden paths as the platform shows them,
// the sandbox under the Windows temporary directory, and the suite's report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "frame/file_io.h"
#include "frame/golden.h"
#include "frame/process.h"
#include "frame/sandbox_home.h"
#include "frame/tool.h"
#include "harness/assert.h"
#include "probe_support.h"

namespace {

namespace fs = std::filesystem;

using windows_tests::Utf8Of;

std::string FailureMessage(const std::function<void()>& body) {
  try {
    body();
  } catch (const harness::Failure& failure) {
    return failure.what();
  }
  return "<no failure>";
}

// The project root as Windows shows it: backslashes only.
std::string ProjectRoot() {
  std::string root = WINDOWS_TESTS_PROJECT_ROOT;
  std::replace(root.begin(), root.end(), '/', '\\');
  return root;
}

TEST(GoldenStore, BackslashesAroundTheGoldenDirectoryAndSlashesInsideIt) {
  EXPECT_EQ(Utf8Of(frame::GoldenDirectory()), ProjectRoot() + "\\tests/golden/live");
  const std::string message = FailureMessage([] { frame::GoldenExitCode("no_such_case"); });
  const std::string expected_start =
      "Failed to read " + ProjectRoot() + "\\tests/golden/live\\no_such_case.exitcode: ";
  EXPECT_TRUE(message.starts_with(expected_start)) << message;
  EXPECT_GT(message.size(), expected_start.size()) << "no description of the error";
}

TEST(SandboxHome, LiesInTheWindowsTemporaryDirectoryAndHomeVariablesUseIt) {
  fs::path path;
  {
    const frame::SandboxHome home = frame::SandboxHome::Create();
    path = home.path();
    EXPECT_TRUE(windows_tests::SamePath(path.parent_path(), fs::temp_directory_path()))
        << Utf8Of(path);
    EXPECT_TRUE(path.filename().string().starts_with(".tmp"));
    const std::string settings = frame::ReadFileBytes(path / ".claude" / "settings.json");
    EXPECT_EQ(settings.find('\\'), std::string::npos) << settings;

    const frame::Command command = frame::BaseCommand(path);
    EXPECT_EQ(command.env_overrides,
              (std::vector<std::pair<std::string, std::string>>{
                  {"HOME", Utf8Of(path)},
                  {"USERPROFILE", Utf8Of(path)},
                  {"ZIV_HOME", Utf8Of(path) + "\\.ziv"}}));
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(Suite, ReportIsUtf8TextWithBareLineFeeds) {
  frame::Command command;
  command.program = WINDOWS_TESTS_SUITE;
  command.args = {"--list", "--exact", "golden_list_empty"};
  const frame::RunResult result = frame::Run(command, std::chrono::seconds(0));
  EXPECT_EQ(result.exit_code, 0) << result.stderr_bytes;
  EXPECT_EQ(result.stdout_bytes, "golden_list_empty: test\n");
}

}  // namespace
