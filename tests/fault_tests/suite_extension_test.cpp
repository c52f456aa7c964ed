// What the suite adds to its harness, without running a case: its options
// as the harness parses and shows them, and the frame's state it makes for
// each run of a case.
#include "suite_extension.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/case_frame.h"
#include "harness/options.h"
#include "harness/usage_error.h"

namespace {

namespace fs = std::filesystem;

// The frame's settings for a run of a case, as the extension makes them.
frame::CaseFrame::Settings FrameOf(const std::unique_ptr<harness::CaseState>& state) {
  // The harness sees only its own CaseState, so the cast is needed to reach the frame. It gives
  // null for an empty pointer as well as for another type; the test is then marked failed and
  // default settings are returned, so that callers can go on comparing without touching a null
  // pointer.
  const auto* frame = dynamic_cast<const frame::CaseFrame*>(state.get());
  if (frame == nullptr) {
    ADD_FAILURE() << "no frame state";
    return {};
  }
  return {.blessing = frame->blessing(), .sandbox_copy = frame->sandbox_copy()};
}

// An environment in which no variable is set, for tests where only the command line may decide.
std::optional<std::string> NoVariable(std::string_view) { return std::nullopt; }

// The calls follow the order the extension needs: hand out the options, parse, configure from the
// environment, then start a case. Only the filters are read from the parse result; the values of
// --bless and --save-sandboxes reach the extension through the options it handed out, and show up
// in the frame.
TEST(SuiteExtension, BlessAndSaveSandboxesAreOptionsOfTheHarness) {
  suite::SuiteExtension extension;
  const std::vector<harness::SuiteOption> options = extension.Options();
  const std::vector<std::string_view> args = {"--bless", "golden", "--save-sandboxes", "kept"};
  // As --bless takes no value, "golden" remains a filter, while "kept" is used up as the
  // directory.
  EXPECT_EQ(harness::ParseCommandLine(args, options).filters, std::vector<std::string>{"golden"});
  extension.Configure(NoVariable);
  const frame::CaseFrame::Settings frame =
      FrameOf(extension.StartCase({.name = "golden_list_empty"}));
  EXPECT_TRUE(frame.blessing);
  // The relative directory is made absolute against the working directory.
  EXPECT_EQ(frame.sandbox_copy, fs::absolute("kept") / "golden_list_empty");

  const std::string help = harness::UsageText("razada_zeze", {}, options);
  for (std::string_view entry :
       {"\n  --save-sandboxes DIR     copy the sandbox of each failed case to\n"
        "                           DIR/<case> before it is removed (default:\n"
        "                           TEST_UNDECLARED_OUTPUTS_DIR when set)\n",
        "\n  --bless                  write what the tool did into the golden files of the\n"
        "                           selected cases that fail only on them\n"}) {
    EXPECT_NE(help.find(entry), std::string::npos) << entry << "\n" << help;
  }
}

TEST(SuiteExtension, RefusesItsOptionsWithTheirCause) {
  // An option at the end of the line lacks its value, whereas one ending in an equals sign has an
  // empty value; the two are refused with different messages.
  const std::pair<std::vector<std::string_view>, std::string> rows[] = {
      {{"--bless", "--shard", "0/2"}, "--bless cannot be given together with --shard"},
      {{"--ignored", "--bless"}, "--bless cannot be given together with --ignored"},
      {{"--bless", "--list"}, "--bless cannot be given together with --list"},
      {{"--bless=yes"}, "option --bless takes no value"},
      {{"--save-sandboxes"}, "missing value for --save-sandboxes"},
      {{"--save-sandboxes="}, "invalid value for --save-sandboxes: a directory is needed"},
  };
  // A new extension for each row keeps what one command line set from reaching the next.
  for (const auto& [args, message] : rows) {
    suite::SuiteExtension extension;
    try {
      harness::ParseCommandLine(args, extension.Options());
      // Reached only when nothing was thrown. The failure does not end the test, so the remaining
      // rows are still checked.
      ADD_FAILURE() << message << ": accepted";
    } catch (const harness::UsageError& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
}

// The option wins over the runner's variable; a repeated run names each
// copy for its iteration; a case meant to fail is never copied.
TEST(SuiteExtension, EachFailedCaseGetsACopyOfItsOwn) {
  const auto runner = [](std::string_view name) -> std::optional<std::string> {
    if (name == "TEST_UNDECLARED_OUTPUTS_DIR") return "/outputs";
    return std::nullopt;
  };
  suite::SuiteExtension from_runner;
  from_runner.Configure(runner);
  EXPECT_FALSE(FrameOf(from_runner.StartCase({.name = "a"})).blessing);
  EXPECT_EQ(FrameOf(from_runner.StartCase({.name = "a"})).sandbox_copy,
            fs::absolute("/outputs") / "a");
  // The iteration joins the name only when the run is marked as repeated: iteration 6 of "a" goes
  // to a-6, while the unrepeated run above keeps plain "a".
  EXPECT_EQ(
      FrameOf(from_runner.StartCase({.name = "a", .iteration = 6, .repeated = true})).sandbox_copy,
      fs::absolute("/outputs") / "a-6");
  EXPECT_EQ(FrameOf(from_runner.StartCase({.name = "a", .expected_to_fail = true})).sandbox_copy,
            std::nullopt);

  suite::SuiteExtension from_option;
  const std::vector<std::string_view> args = {"--save-sandboxes=/kept"};
  harness::ParseCommandLine(args, from_option.Options());
  // Configure runs after parsing and sees the runner's variable too, yet must leave the directory
  // from the option in place.
  from_option.Configure(runner);
  EXPECT_EQ(FrameOf(from_option.StartCase({.name = "a"})).sandbox_copy,
            fs::absolute("/kept") / "a");

  // With neither source there is no directory, and the frame is told to make no copy.
  suite::SuiteExtension neither;
  neither.Configure(NoVariable);
  EXPECT_EQ(FrameOf(neither.StartCase({.name = "a"})).sandbox_copy, std::nullopt);
}

}  // namespace
