// --save-sandboxes and TEST_UNDECLARED_OUTPUTS_DIR through the built suite: a
// failed case's sandbox is copied before its removal, the line its log gives
// to paste reruns the tool in the copy, and a passing case leaves nothing.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/shell_word.h"
#include "platform/sandbox_tree.h"
#include "scratch_directory.h"
#include "suite_report.h"

namespace fault_tests {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPickCase = "pick_spec_zero_agents_emits_prompt_new";

// The suite's TMPDIR, and room for what it saves.
struct Scratch {
  Scratch() { fs::create_directories(path() / "tmp"); }
  const fs::path& path() const { return directory.path(); }
  test_support::ScratchDirectory directory{"saved_sandbox_test"};
};

// The suite with its sandboxes in the scratch's tmp, and no output directory
// from whatever runs these tests.
frame::RunResult RunSaving(const Scratch& scratch, std::vector<std::string> args,
                           std::string_view fault,
                           std::vector<std::pair<std::string, std::string>> env = {}) {
  env.insert(env.begin(),
             {{"TMPDIR", (scratch.path() / "tmp").string()}, {"TEST_UNDECLARED_OUTPUTS_DIR", ""}});
  return RunSuite(std::move(args), fault, FAKE_DEZE_PATH, std::move(env));
}

// The "run: " line of a case's log, without "run: ".
std::string RunLine(std::string_view report, std::string_view case_name) {
  const std::string log = SplitBlock(FailureBlock(report, case_name)).log;
  const std::size_t start = log.find("run: ");
  if (start == std::string::npos) return {};
  return log.substr(start + 5, log.find('\n', start) - start - 5);
}

TEST(SavedSandboxTest, AFailedCaseIsCopiedAndItsRunLineRerunsTheToolInTheCopy) {
  Scratch scratch;
  const fs::path saved = scratch.path() / "saved";
  const frame::RunResult run = RunSaving(
      scratch,
      {"--save-sandboxes", saved.string(), "--exact", std::string(kPickCase), "golden_list_empty"},
      "pick_spec_exit_1");
  ASSERT_EQ(run.exit_code, 101) << run.stdout_bytes << run.stderr_bytes;

  // Only the failed case, and its sandbox itself is gone all the same.
  EXPECT_EQ(EntriesOf(saved), std::vector<std::string>{std::string(kPickCase)});
  EXPECT_EQ(EntriesOf(scratch.path() / "tmp"), std::vector<std::string>{});
  const fs::path copy = saved / kPickCase;
  EXPECT_TRUE(fs::is_directory(copy / "repo"));
  EXPECT_NE(base::ReadFileBytes(copy / ".claude" / "settings.json").find(FAKE_DEZE_PATH),
            std::string::npos);

  const std::string line = RunLine(run.stdout_bytes, kPickCase);
  using base::ShellWord;
  EXPECT_TRUE(line.starts_with("cd " + ShellWord((copy / "repo").string()) +
                               " && HOME=" + ShellWord(copy.string()) +
                               " USERPROFILE=" + ShellWord(copy.string()) +
                               " ZIV_HOME=" + ShellWord((copy / ".ziv").string()) + " "))
      << line;
  EXPECT_NE(SplitBlock(FailureBlock(run.stdout_bytes, kPickCase))
                .log.find("sandbox home: saved to " + copy.string() + " ("),
            std::string::npos)
      << run.stdout_bytes;

  // Pasted into a shell, the line runs the tool again where it ran.
  frame::Command shell{"sh", {"-c", line}, {{"FAKE_DEZE_FAULT", "pick_spec_exit_1"}}, {}};
  const frame::RunResult rerun = frame::Run(shell, std::chrono::seconds(60));
  EXPECT_EQ(rerun.exit_code, 1) << rerun.stderr_bytes;
  EXPECT_EQ(rerun.stderr_bytes, "cannot read the agent registry\n");
}

// Repeated, each failed run keeps a copy of its own, named after its
// iteration, and the log shown (the first failed run's) points at that copy.
TEST(SavedSandboxTest, EachFailedIterationKeepsItsOwnCopy) {
  Scratch scratch;
  const fs::path saved = scratch.path() / "saved";
  const std::string name(kPickCase);
  const frame::RunResult run = RunSaving(
      scratch,
      {"--save-sandboxes", saved.string(), "--repeat", "2", "--test-threads", "1", "--exact", name},
      "pick_spec_exit_1");
  ASSERT_EQ(run.exit_code, 101) << run.stdout_bytes << run.stderr_bytes;

  std::vector<std::string> copies = EntriesOf(saved);
  std::sort(copies.begin(), copies.end());
  ASSERT_EQ(copies, (std::vector<std::string>{name + "-1", name + "-2"}));
  for (const std::string& copy : copies)
    EXPECT_TRUE(fs::is_directory(saved / copy / "repo")) << copy;

  const fs::path first = saved / (name + "-1");
  const std::string line = RunLine(run.stdout_bytes, name + " (iteration 1)");
  using base::ShellWord;
  EXPECT_TRUE(line.starts_with("cd " + ShellWord((first / "repo").string()) +
                               " && HOME=" + ShellWord(first.string()) + " "))
      << run.stdout_bytes;
}

TEST(SavedSandboxTest, APassingRunSavesNothing) {
  Scratch scratch;
  const fs::path saved = scratch.path() / "saved";
  const frame::RunResult run = RunSaving(scratch, {"--save-sandboxes", saved.string()}, "");
  ASSERT_EQ(run.exit_code, 0) << run.stdout_bytes;
  EXPECT_FALSE(fs::exists(saved));
}

// Under a runner that collects a test's undeclared outputs, the copies go
// there; the command line wins over the runner.
TEST(SavedSandboxTest, TheRunnersOutputDirectoryUnlessTheOptionSaysOtherwise) {
  Scratch scratch;
  const fs::path outputs = scratch.path() / "outputs";
  const fs::path option = scratch.path() / "option";
  fs::create_directories(outputs);
  const frame::RunResult by_runner =
      RunSaving(scratch, {"--exact", "golden_list_empty"}, "list_exit_code_off_by_one",
                {{"TEST_UNDECLARED_OUTPUTS_DIR", outputs.string()}});
  EXPECT_EQ(by_runner.exit_code, 101);
  EXPECT_EQ(EntriesOf(outputs), std::vector<std::string>{"golden_list_empty"});

  platform::RemoveTree(outputs / "golden_list_empty");
  const frame::RunResult by_option =
      RunSaving(scratch, {"--save-sandboxes", option.string(), "--exact", "golden_list_empty"},
                "list_exit_code_off_by_one", {{"TEST_UNDECLARED_OUTPUTS_DIR", outputs.string()}});
  EXPECT_EQ(by_option.exit_code, 101);
  EXPECT_EQ(EntriesOf(option), std::vector<std::string>{"golden_list_empty"});
  EXPECT_EQ(EntriesOf(outputs), std::vector<std::string>{});
}

// A second run into the same directory keeps the first copy and says so; its
// run line then names the sandbox, which is gone, rather than a copy that is
// not this run's.
TEST(SavedSandboxTest, AnEarlierCopyIsNeverReplaced) {
  Scratch scratch;
  const fs::path saved = scratch.path() / "saved";
  const std::vector<std::string> args = {"--save-sandboxes", saved.string(), "--exact",
                                         "golden_list_empty"};
  RunSaving(scratch, args, "list_exit_code_off_by_one");
  base::WriteFileBytes(saved / "golden_list_empty" / "first_run", "");
  const frame::RunResult second = RunSaving(scratch, args, "list_exit_code_off_by_one");

  EXPECT_EQ(second.exit_code, 101);
  EXPECT_TRUE(fs::exists(saved / "golden_list_empty" / "first_run"));
  const std::string log = SplitBlock(FailureBlock(second.stdout_bytes, "golden_list_empty")).log;
  const fs::path copy = saved / "golden_list_empty";
  EXPECT_NE(log.find("sandbox home: not saved to " + copy.string() + ": cannot create " +
                     copy.string() + ": File exists\n"),
            std::string::npos)
      << log;
  EXPECT_NE(RunLine(second.stdout_bytes, "golden_list_empty")
                .find("HOME=" + (scratch.path() / "tmp").string() + "/.tmp"),
            std::string::npos)
      << log;
}

// What a hostile tool leaves is copied as safely as it is removed: a FIFO
// where the context belongs is listed, not opened, and a link stays a link.
TEST(SavedSandboxTest, AFifoIsListedAndALinkStaysALink) {
  Scratch scratch;
  const fs::path saved = scratch.path() / "saved";
  for (const char* fault : {"context_saved_as_fifo", "context_linked_outside"}) {
    SCOPED_TRACE(fault);
    platform::RemoveTree(saved);
    const frame::RunResult run = RunSaving(
        scratch, {"--save-sandboxes", saved.string(), "--exact", "golden_context_save"}, fault);
    EXPECT_EQ(run.exit_code, 101);
    const fs::path context =
        saved / "golden_context_save" / ".ziv" / "psyches" / "tracked" / "testid.md";
    if (std::string_view(fault) == "context_saved_as_fifo") {
      EXPECT_FALSE(fs::exists(fs::symlink_status(context)));
      EXPECT_EQ(base::ReadFileBytes(saved / "golden_context_save" / "SKIPPED"),
                ".ziv/psyches/tracked/testid.md: it is a FIFO\n");
    } else {
      EXPECT_TRUE(fs::is_symlink(context));
      EXPECT_FALSE(fs::exists(saved / "golden_context_save" / "SKIPPED"));
    }
  }
}

}  // namespace
}  // namespace fault_tests
