// The runner's own promise: a failed test shows what deze did.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/shell_word.h"
#include "deze_runner.h"

namespace deze_tests {
namespace {

// Fails on purpose; run only by the tests below, in a child process.
TEST(DezeRunner, DISABLED_FailsAfterARun) {
  Sandbox sandbox;
  const Outcome outcome = sandbox.Run({"live", "no-such-subcommand"});
  EXPECT_EQ(outcome.exit_code, 0);
}

struct SelfRun {
  int status;
  std::string output;  // both streams
};

// This test program again, running the tests that `filter` names.
SelfRun RunTests(const std::string& filter) {
  const std::string command = std::filesystem::read_symlink("/proc/self/exe").string() +
                              " --gtest_also_run_disabled_tests --gtest_filter=" + filter + " 2>&1";
  std::FILE* child = ::popen(command.c_str(), "r");
  if (child == nullptr) return {-1, "popen failed"};
  SelfRun run{0, {}};
  char buffer[4096];
  for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, child)) > 0;) {
    run.output.append(buffer, count);
  }
  run.status = ::pclose(child);
  return run;
}

TEST(DezeRunner, AFailedTestPrintsTheCommandLineAndBothStreams) {
  const SelfRun run = RunTests("DezeRunner.DISABLED_FailsAfterARun");
  EXPECT_NE(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("deze run: cd "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(" HOME="), std::string::npos) << run.output;
  const std::size_t command = run.output.find(base::ShellWord(DEZE_PATH) +
                                              " live no-such-subcommand\n"
                                              "exit code: 2\nstdout (0 bytes):\n\nstderr (");
  ASSERT_NE(command, std::string::npos) << run.output;
  EXPECT_NE(run.output.find("no-such-subcommand", command + 60), std::string::npos) << run.output;
}

TEST(DezeRunner, APassingTestPrintsNoRuns) {
  const SelfRun run = RunTests("Listing.WithNoAgentsWritesNothingToStdoutAndANoteToStderr");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("deze run: "), std::string::npos) << run.output;
}

}  // namespace
}  // namespace deze_tests
