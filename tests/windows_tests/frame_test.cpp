// The rest of the frame on Windows: golden paths as the platform shows them,
// the sandbox under the Windows temporary directory, and the suite's report.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "base/file_io.h"
#include "frame/golden.h"
#include "frame/process.h"
#include "frame/sandbox_home.h"
#include "frame/tool.h"
#include "harness/assert.h"
#include "platform/sandbox_file.h"
#include "probe_support.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

using windows_tests::Utf8Of;

// Catches only harness::Failure; another exception passes through and fails the test. If nothing
// is thrown, the returned text matches no expected message, and the failed check prints it.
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
  // A root given as C:/work/deze becomes C:\work\deze, the form in which the messages show it.
  std::replace(root.begin(), root.end(), '/', '\\');
  return root;
}

TEST(GoldenStore, TheGoldenDirectoryAndItsFilesAreNamedWithBackslashes) {
  EXPECT_EQ(Utf8Of(frame::GoldenDirectory()), ProjectRoot() + "\\tests\\golden\\live");
  // No golden file exists for this case name, so the read has to fail with the full path in its
  // message.
  const std::string message = FailureMessage([] { frame::GoldenExitCode("no_such_case"); });
  const std::string expected_start =
      "Failed to read " + ProjectRoot() + "\\tests\\golden\\live\\no_such_case.exitcode: ";
  EXPECT_TRUE(message.starts_with(expected_start)) << message;
  // Only the presence of the system's description is checked, as its wording depends on the
  // language of Windows.
  EXPECT_GT(message.size(), expected_start.size()) << "no description of the error";
}

// What the tool left in a sandbox is read only as a regular file reached
// without a reparse point on the way; the fixture's psyches/tracked is a
// directory link out of it (made by the build, see CMakeLists.txt).
TEST(SandboxFile, ReadsRegularFilesAndRefusesWhatIsNot) {
  harness::RunContext context({});
  frame::SandboxHome home = frame::SandboxHome::Create(context);
  const fs::path relative = fs::path(".claude") / "settings.json";
  // A file that breaks no rule has to give the same bytes as a plain read, which shows that the
  // refusals below are not the answer to everything.
  EXPECT_EQ(platform::ReadSandboxFile(home.path(), relative),
            base::ReadFileBytes(home.path() / relative));
  // Turns the outcome into one text to compare: the error's message, with "missing: " in front
  // when the error says that the file is absent, or "<read>" when the read succeeds. The bound of
  // 4 bytes applies to each call.
  const auto refusal = [](const fs::path& sandbox, const fs::path& file) -> std::string {
    try {
      platform::ReadSandboxFile(sandbox, file, 4);
    } catch (const platform::SandboxReadError& error) {
      return std::string(error.missing() ? "missing: " : "") + error.what();
    }
    return "<read>";
  };
  // Each path breaks one rule: the first is a directory, the second a regular file longer than the
  // bound and the third does not exist. For the third only the prefix is compared, because the
  // rest may be the system's own wording.
  EXPECT_EQ(refusal(home.path(), ".claude"), "it is a directory, not a regular file");
  EXPECT_EQ(refusal(home.path(), relative), "it holds more than 4 bytes");
  EXPECT_TRUE(refusal(home.path(), fs::path("none") / "x.md").starts_with("missing: "));

  const fs::path fixture = windows_tests::PathFromUtf8(WINDOWS_TESTS_REPARSE_FIXTURE);
  const fs::path link = fixture / "home" / "psyches" / "tracked";
  const DWORD attributes = GetFileAttributesW(link.c_str());
  // The skip stands after the checks that need no link, so those still run where the link could
  // not be made.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "the build could not make " << Utf8Of(link) << " a directory link";
  }
  // The link lies in the middle of the path, with x.md beyond it. The refusal has to name the
  // link, so checking only the last part of the path would not be enough.
  EXPECT_EQ(refusal(fixture, fs::path("home") / "psyches" / "tracked" / "x.md"),
            Utf8Of(link) + " is a reparse point (a link), not a directory");
}

TEST(SandboxHome, LiesInTheWindowsTemporaryDirectoryAndHomeVariablesUseIt) {
  harness::RunContext context({});
  // Declared outside the block so that the path can still be checked once the sandbox object has
  // ended.
  fs::path path;
  {
    const frame::SandboxHome home = frame::SandboxHome::Create(context);
    path = home.path();
    EXPECT_TRUE(windows_tests::SamePath(path.parent_path(), fs::temp_directory_path()))
        << Utf8Of(path);
    EXPECT_TRUE(path.filename().string().starts_with(".tmp"));
    const std::string settings = base::ReadFileBytes(path / ".claude" / "settings.json");
    // A backslash begins an escape in JSON, so the settings are expected to hold none, not even in
    // the paths they name.
    EXPECT_EQ(settings.find('\\'), std::string::npos) << settings;

    const frame::Command command = frame::BaseCommand(path);
    // Vectors compare element by element, so the order of the three variables counts as well as
    // their values.
    EXPECT_EQ(command.env_overrides, (std::vector<std::pair<std::string, std::string>>{
                                         {"HOME", Utf8Of(path)},
                                         {"USERPROFILE", Utf8Of(path)},
                                         {"ZIV_HOME", Utf8Of(path) + "\\.ziv"}}));
  }
  // The block above ended the SandboxHome, which has to take its directory with it.
  EXPECT_FALSE(fs::exists(path));
}

TEST(Suite, ReportIsUtf8TextWithBareLineFeeds) {
  frame::Command command;
  command.program = WINDOWS_TESTS_SUITE;
  command.args = {"--list", "--exact", "golden_list_empty"};
  const frame::RunResult result = frame::Run(command, std::chrono::seconds(0));
  EXPECT_EQ(result.exit_code, 0) << result.stderr_bytes;
  // The whole output is compared byte for byte, so a stream in text mode, which writes CR LF for a
  // line feed, would fail here.
  EXPECT_EQ(result.stdout_bytes, "golden_list_empty: test\n");
}

// The JUnit file gets each iteration as it ends, after room kept for the
// head, which is written over that room at the end.
TEST(Suite, JunitReportOfARepeatedRunIsWholeAndInIterationOrder) {
  test_support::ScratchDirectory scratch("junit");
  const fs::path report = scratch.path() / "report.xml";
  frame::Command command;
  command.program = WINDOWS_TESTS_SUITE;
  // One case run twice gives the total of 2 tests expected in the head.
  command.args = {"--repeat", "2", "--junit", Utf8Of(report), "--exact", "golden_list_empty"};
  const frame::RunResult result = frame::Run(command, std::chrono::seconds(0));
  EXPECT_EQ(result.exit_code, 0) << result.stdout_bytes << result.stderr_bytes;
  const std::string xml = base::ReadFileBytes(report);
  // The head has to start at the first byte and carry the final totals, known only after the last
  // iteration. The comparison stops at the space after skipped, so whatever attributes follow are
  // left open.
  EXPECT_TRUE(
      xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<testsuites tests=\"2\" failures=\"0\" errors=\"0\" skipped=\"0\" "))
      << xml;
  // The closing tags have to be the very last bytes, which shows that writing the head last
  // neither cut off nor overwrote the end.
  EXPECT_TRUE(xml.ends_with("    </testcase>\n  </testsuite>\n</testsuites>\n")) << xml;
  const std::size_t first = xml.find("<property name=\"iteration\" value=\"1\"/>");
  const std::size_t second = xml.find("<property name=\"iteration\" value=\"2\"/>");
  // Both searches are checked before the order is compared: a missing second property gives npos,
  // the largest value, and would pass the comparison by itself.
  EXPECT_NE(first, std::string::npos) << xml;
  EXPECT_NE(second, std::string::npos) << xml;
  EXPECT_LT(first, second) << xml;
}

}  // namespace
