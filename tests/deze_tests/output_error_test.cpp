// A write to stdout that fails (here: a full device) is a failure, reported
// on stderr, never a success.
#include <gtest/gtest.h>

#include "deze_runner.h"

namespace deze_tests {
namespace {

TEST(OutputError, AFailedWriteToStdoutEndsNonZero) {
  const std::vector<std::vector<std::string>> commands = {
      {"live", "list"},
      {"live", "list-psyches"},
      {"live", "psyche-download", "testid"},
      {"live", "pick-spec"},
      {"--help"},
      {"live", "fork", "--help"},
      {"--version"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(testing::PrintToString(args));
    Sandbox sandbox;
    WriteBytes(sandbox.tracked("testid"), "context");
    WriteBytes(sandbox.data_home() / "live" / "testid", "");
    Invocation invocation = sandbox.Prepare(args);
    invocation.stdout_file = "/dev/full";
    const Outcome outcome = RunDeze(invocation);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_NE(outcome.err.find("cannot write to standard output"), std::string::npos)
        << outcome.err;
  }
}

}  // namespace
}  // namespace deze_tests
