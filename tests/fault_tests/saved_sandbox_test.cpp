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

// The one folder of a run in `saved`, where its copies are.
fs::path RunFolder(const fs::path& saved) {
  const std::vector<std::string> runs = EntriesOf(saved);
  EXPECT_EQ(runs.size(), 1u) << saved;
  return runs.empty() ? saved : saved / runs.front();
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

  // Only the failed case, in the run's folder, and its sandbox itself is
  // gone all the same; the summary names the copy and the run.
  const fs::path run_folder = RunFolder(saved);
  EXPECT_EQ(EntriesOf(run_folder), std::vector<std::string>{std::string(kPickCase)});
  EXPECT_EQ(EntriesOf(scratch.path() / "tmp"), std::vector<std::string>{});
  const fs::path copy = run_folder / kPickCase;
  EXPECT_NE(run.stdout_bytes.find("\nsaved sandboxes (run " + run_folder.filename().string() +
                                  "):\n    " + copy.string() + "\n"),
            std::string::npos)
      << run.stdout_bytes;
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

  // Its log says nothing of a sandbox that is gone, and the rerun of the
  // failed case keeps the option, so that it saves the sandbox again.
  EXPECT_EQ(run.stdout_bytes.find("that sandbox is gone"), std::string::npos);
  EXPECT_NE(LineAfter(run.stdout_bytes, "rerun: ")
                .find(" --save-sandboxes " + ShellWord(saved.string()) + " --exact "),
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

  const fs::path run_folder = RunFolder(saved);
  std::vector<std::string> copies = EntriesOf(run_folder);
  std::sort(copies.begin(), copies.end());
  ASSERT_EQ(copies, (std::vector<std::string>{name + "-1", name + "-2"}));
  for (const std::string& copy : copies)
    EXPECT_TRUE(fs::is_directory(run_folder / copy / "repo")) << copy;

  const fs::path first = run_folder / (name + "-1");
  const std::string line = RunLine(run.stdout_bytes, name + " (iteration 1)");
  using base::ShellWord;
  EXPECT_TRUE(line.starts_with("cd " + ShellWord((first / "repo").string()) +
                               " && HOME=" + ShellWord(first.string()) + " "))
      << run.stdout_bytes;
}

// Under --retries every failed try keeps its copy, a later try's named for
// it, and the log of each try's run names that try's copy.
TEST(SavedSandboxTest, EachFailedTryKeepsItsOwnCopy) {
  Scratch scratch;
  const fs::path saved = scratch.path() / "saved";
  const std::string name(kPickCase);
  const frame::RunResult run =
      RunSaving(scratch, {"--save-sandboxes", saved.string(), "--retries", "2", "--exact", name},
                "pick_spec_exit_1");
  ASSERT_EQ(run.exit_code, 101) << run.stdout_bytes << run.stderr_bytes;

  const fs::path run_folder = RunFolder(saved);
  std::vector<std::string> copies = EntriesOf(run_folder);
  std::sort(copies.begin(), copies.end());
  ASSERT_EQ(copies, (std::vector<std::string>{name, name + "-try2", name + "-try3"}));
  for (const std::string& copy : copies) {
    EXPECT_TRUE(fs::is_directory(run_folder / copy / "repo")) << copy;
  }
  // The failure shown is the last try's, and its log points at that copy.
  const std::string line = RunLine(run.stdout_bytes, name + ", try 3 of 3");
  EXPECT_TRUE(
      line.starts_with("cd " + base::ShellWord((run_folder / (name + "-try3") / "repo").string())))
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
  EXPECT_EQ(EntriesOf(RunFolder(outputs)), std::vector<std::string>{"golden_list_empty"});

  platform::RemoveTree(RunFolder(outputs));
  const frame::RunResult by_option =
      RunSaving(scratch, {"--save-sandboxes", option.string(), "--exact", "golden_list_empty"},
                "list_exit_code_off_by_one", {{"TEST_UNDECLARED_OUTPUTS_DIR", outputs.string()}});
  EXPECT_EQ(by_option.exit_code, 101);
  EXPECT_EQ(EntriesOf(RunFolder(option)), std::vector<std::string>{"golden_list_empty"});
  EXPECT_EQ(EntriesOf(outputs), std::vector<std::string>{});
}

// A second run into the same directory saves into a folder of its own: the
// first run's copy stays as it was, and the second's log and run line name
// the second's copy.
TEST(SavedSandboxTest, EachRunSavesIntoAFolderOfItsOwn) {
  Scratch scratch;
  const fs::path saved = scratch.path() / "saved";
  const std::vector<std::string> args = {"--save-sandboxes", saved.string(), "--exact",
                                         "golden_list_empty"};
  RunSaving(scratch, args, "list_exit_code_off_by_one");
  const fs::path first = RunFolder(saved) / "golden_list_empty";
  base::WriteFileBytes(first / "first_run", "");
  const frame::RunResult second = RunSaving(scratch, args, "list_exit_code_off_by_one");

  EXPECT_EQ(second.exit_code, 101);
  EXPECT_TRUE(fs::exists(first / "first_run"));
  std::vector<std::string> runs = EntriesOf(saved);
  ASSERT_EQ(runs.size(), 2u);
  std::erase(runs, first.parent_path().filename().string());
  const fs::path copy = saved / runs.front() / "golden_list_empty";
  EXPECT_TRUE(fs::is_directory(copy / ".claude"));
  const std::string log = SplitBlock(FailureBlock(second.stdout_bytes, "golden_list_empty")).log;
  EXPECT_NE(log.find("sandbox home: saved to " + copy.string() + " ("), std::string::npos) << log;
  EXPECT_NE(RunLine(second.stdout_bytes, "golden_list_empty")
                .find("HOME=" + base::ShellWord(copy.string())),
            std::string::npos)
      << log;
}

// One bound for every copy of a run: two copies of golden_list_empty's
// sandbox (.claude and its settings, a block each) fill 16 KiB, and the
// failed runs after them are not saved; their logs and the summary say so.
TEST(SavedSandboxTest, TheBoundHoldsForAllCopiesOfTheRun) {
  Scratch scratch;
  const fs::path saved = scratch.path() / "saved";
  const frame::RunResult run =
      RunSaving(scratch,
                {"--save-sandboxes", saved.string(), "--save-sandboxes-limit", "16384", "--repeat",
                 "5", "--test-threads", "1", "--exact", "golden_list_empty"},
                "list_exit_code_off_by_one");
  ASSERT_EQ(run.exit_code, 101) << run.stdout_bytes << run.stderr_bytes;

  const fs::path run_folder = RunFolder(saved);
  std::vector<std::string> copies = EntriesOf(run_folder);
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(copies, (std::vector<std::string>{"golden_list_empty-1", "golden_list_empty-2"}));
  EXPECT_NE(run.stdout_bytes.find(
                "\nsaved sandboxes (run " + run_folder.filename().string() + "):\n    " +
                (run_folder / "golden_list_empty-1").string() + "\n    " +
                (run_folder / "golden_list_empty-2").string() +
                "\n    the saved sandboxes reached their bound of 16 KiB: 0 copies cut short, 3 "
                "failed cases not saved\n"),
            std::string::npos)
      << run.stdout_bytes;
}

// A copy that the run's bound cuts short holds the settings and what the case
// seeded before anything the tool made, so that its run line still runs the
// tool against the home the case made.
TEST(SavedSandboxTest, ACopyCutShortHoldsTheSettingsAndTheSeededFiles) {
  Scratch scratch;
  const fs::path saved = scratch.path() / "saved";
  const std::string name = "pick_spec_one_offline_agent_emits_auto";
  const frame::RunResult run = RunSaving(
      scratch,
      {"--save-sandboxes", saved.string(), "--save-sandboxes-limit", "40960", "--exact", name},
      "pick_spec_exit_1", {{"FAKE_DEZE_MANY_FILES", "200"}});
  ASSERT_EQ(run.exit_code, 101) << run.stdout_bytes << run.stderr_bytes;

  const fs::path copy = RunFolder(saved) / name;
  EXPECT_NE(base::ReadFileBytes(copy / ".claude" / "settings.json").find(FAKE_DEZE_PATH),
            std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(copy / "repo" / ".claude" / "LIVE_AGENT_IDS.json"));
  EXPECT_NE(base::ReadFileBytes(copy / "SKIPPED")
                .find(": the copies of the run reached their bound of 40 KiB here; this entry "
                      "and those after it were not copied\n"),
            std::string::npos);
  EXPECT_NE(run.stdout_bytes.find("1 copy cut short, 0 failed cases not saved"), std::string::npos)
      << run.stdout_bytes;

  frame::Command shell{"sh", {"-c", RunLine(run.stdout_bytes, name)}, {}, {}};
  const frame::RunResult rerun = frame::Run(shell, std::chrono::seconds(60));
  EXPECT_EQ(rerun.exit_code, 0) << rerun.stderr_bytes;
  EXPECT_EQ(rerun.stdout_bytes, "{\"id\":\"doyle\",\"kind\":\"auto\"}\n");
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
    const fs::path copy = RunFolder(saved) / "golden_context_save";
    const fs::path context = copy / ".ziv" / "psyches" / "tracked" / "testid.md";
    if (std::string_view(fault) == "context_saved_as_fifo") {
      EXPECT_FALSE(fs::exists(fs::symlink_status(context)));
      EXPECT_EQ(base::ReadFileBytes(copy / "SKIPPED"),
                ".ziv/psyches/tracked/testid.md: it is a FIFO\n");
      // The case log says what the copy lacks, and where it is listed.
      EXPECT_NE(run.stdout_bytes.find("; 1 entry not copied, listed in " +
                                      (copy / "SKIPPED").string() + ")\n"),
                std::string::npos)
          << run.stdout_bytes;
    } else {
      EXPECT_TRUE(fs::is_symlink(context));
      EXPECT_FALSE(fs::exists(copy / "SKIPPED"));
      EXPECT_EQ(run.stdout_bytes.find("not copied"), std::string::npos) << run.stdout_bytes;
    }
  }
}

}  // namespace
}  // namespace fault_tests
