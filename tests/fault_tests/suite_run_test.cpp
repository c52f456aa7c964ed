// The suite as a whole: its listing, and results that do not depend on how
// many cases run at once.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_table.h"
#include "suite_report.h"

namespace fault_tests {
namespace {

TEST(SuiteListing, YieldsTheFourteenCasesInTableOrder) {
  const frame::RunResult run = RunSuite({"--list"}, "");
  ASSERT_EQ(run.exit_code, 0) << run.stderr_bytes;
  std::string expected;
  for (const harness::TestCase& entry : kCases) expected += std::string(entry.name) + ": test\n";
  EXPECT_EQ(run.stdout_bytes, expected);
}

std::map<std::string, std::string> VerdictsWithThreads(const char* threads, const char* fault) {
  const frame::RunResult run = RunSuite({"--test-threads", threads}, fault);
  return Verdicts(run.stdout_bytes);
}

TEST(SuiteConcurrency, OneThreadAndThirtyTwoGiveTheSameResults) {
  std::map<std::string, std::string> all_pass;
  for (const harness::TestCase& entry : kCases) all_pass[std::string(entry.name)] = "ok";
  EXPECT_EQ(VerdictsWithThreads("1", ""), all_pass);
  EXPECT_EQ(VerdictsWithThreads("32", ""), all_pass);

  // A fault that fails some cases and leaves the others passing.
  const auto serial = VerdictsWithThreads("1", "kind_capitalised");
  EXPECT_EQ(serial.size(), kCases.size());
  EXPECT_EQ(serial.at("pick_spec_one_offline_agent_emits_auto"), "FAILED");
  EXPECT_EQ(serial.at("golden_list_empty"), "ok");
  EXPECT_EQ(VerdictsWithThreads("32", "kind_capitalised"), serial);
}

}  // namespace
}  // namespace fault_tests
