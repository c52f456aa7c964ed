// The suite as a whole: its listing, and results that do not depend on how
// many cases run at once. Read from the suite under test, whatever its table
// holds.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "suite_report.h"

namespace fault_tests {
namespace {

// Line `number` (counted from 1) of the file, or empty past its end.
std::string LineOf(const std::filesystem::path& file, int number) {
  std::ifstream stream(file);
  std::string line;
  for (int i = 0; i < number && std::getline(stream, line); ++i) {
  }
  return stream ? line : std::string();
}

TEST(SuiteListing, NamesEachCaseOnceInByteOrderWhereItIsDefined) {
  const frame::RunResult run = RunSuite({"--list"}, "");
  ASSERT_EQ(run.exit_code, 0) << run.stderr_bytes;
  const std::vector<ListedCase> cases = ListedCases();
  ASSERT_FALSE(cases.empty());
  std::string expected;
  for (const ListedCase& listed : cases) expected += listed.name + ": test\n";
  EXPECT_EQ(run.stdout_bytes, expected);
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const ListedCase& listed = cases[index];
    SCOPED_TRACE(listed.name);
    if (index > 0) {
      EXPECT_LT(cases[index - 1].name, listed.name);
    }
    EXPECT_FALSE(listed.ignored);
    EXPECT_FALSE(std::filesystem::path(listed.file).is_absolute());
    EXPECT_EQ(listed.file.find('\\'), std::string::npos);
    EXPECT_EQ(LineOf(std::filesystem::path(PROJECT_ROOT) / listed.file, listed.line),
              "RZ_CASE(" + listed.name + ") {");
  }
}

std::map<std::string, std::string> VerdictsWithThreads(const char* threads, const char* fault) {
  const frame::RunResult run = RunSuite({"--test-threads", threads}, fault);
  return Verdicts(run.stdout_bytes);
}

TEST(SuiteConcurrency, OneThreadAndThirtyTwoGiveTheSameResults) {
  std::map<std::string, std::string> all_pass;
  for (const std::string& name : ListedNames()) all_pass[name] = "ok";
  EXPECT_EQ(VerdictsWithThreads("1", ""), all_pass);
  EXPECT_EQ(VerdictsWithThreads("32", ""), all_pass);

  // A fault that fails some cases and leaves the others passing.
  const auto serial = VerdictsWithThreads("1", "kind_capitalised");
  EXPECT_EQ(serial.size(), all_pass.size());
  EXPECT_EQ(serial.at("pick_spec_one_offline_agent_emits_auto"), "FAILED");
  EXPECT_EQ(serial.at("golden_list_empty"), "ok");
  EXPECT_EQ(VerdictsWithThreads("32", "kind_capitalised"), serial);
}

}  // namespace
}  // namespace fault_tests
