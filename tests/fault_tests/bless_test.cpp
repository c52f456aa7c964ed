// --bless through a build of the suite whose golden directory is a scratch
// copy in the build tree, against the fake tool: it writes exactly the golden
// values a case failed on when nothing else failed, and nothing otherwise.
// The scratch copy is shared, so every run that writes is in one test.
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/file_io.h"
#include "frame/golden.h"
#include "harness/assert.h"
#include "suite_report.h"

namespace fault_tests {
namespace {

namespace fs = std::filesystem;

constexpr int kSuiteFailed = 101;

using Files = std::map<std::string, std::string>;

Files ReadDirectory(const fs::path& directory) {
  Files files;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    files[entry.path().filename().string()] = base::ReadFileBytes(entry.path());
  }
  return files;
}

// The scratch golden directory afresh, as the project's.
Files ResetScratch() {
  fs::remove_all(SCRATCH_GOLDEN_DIRECTORY);
  fs::create_directories(SCRATCH_GOLDEN_DIRECTORY);
  fs::copy(PROJECT_GOLDEN_DIRECTORY, SCRATCH_GOLDEN_DIRECTORY);
  return ReadDirectory(SCRATCH_GOLDEN_DIRECTORY);
}

frame::RunResult RunScratchSuite(std::vector<std::string> args, std::string_view faults) {
  return RunSuite(std::move(args), faults, FAKE_DEZE_PATH, {}, SCRATCH_GOLDEN_SUITE_PATH);
}

std::string ScratchFile(std::string_view name) {
  return (fs::path(SCRATCH_GOLDEN_DIRECTORY) / name).string();
}

// The JSON event of the golden file `file` written, from a report.
nlohmann::json WrittenEvent(std::string_view report, const std::string& file) {
  std::istringstream lines{std::string(report)};
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json event = nlohmann::json::parse(line);
    if (event["type"] == "golden" && event["file"] == file) return event;
  }
  return nullptr;
}

TEST(Bless, WritesOnlyWhatCasesFailedOnAndOnlyWhenAsked) {
  const Files project = ResetScratch();
  // What the faults below make of the golden values: one more for the exit
  // code, a line feed more for the output.
  const std::string& old_code = project.at("list_empty.exitcode");
  const std::string& old_stdout = project.at("list_empty.stdout");
  const std::string new_code = std::to_string(frame::ParseExitCode(old_code) + 1) + "\n";
  const std::string new_stdout = old_stdout + "\n";

  // By default a golden mismatch fails the case and nothing is written.
  const std::string both = "list_exit_code_off_by_one,list_stdout_extra_newline";
  frame::RunResult run = RunScratchSuite({"--exact", "golden_list_empty"}, both);
  EXPECT_EQ(run.exit_code, kSuiteFailed) << run.stdout_bytes;
  EXPECT_EQ(ReadDirectory(SCRATCH_GOLDEN_DIRECTORY), project);

  // A case that fails another check writes nothing, not even the golden
  // value it also failed on.
  run = RunScratchSuite({"--bless", "--exact", "golden_list_empty"},
                        "list_exit_code_off_by_one,list_fragment_lower_case");
  EXPECT_EQ(run.exit_code, kSuiteFailed) << run.stdout_bytes;
  EXPECT_NE(run.stdout_bytes.find("list_empty stderr should contain 'No live agents.', got: "),
            std::string::npos)
      << run.stdout_bytes;
  EXPECT_EQ(run.stdout_bytes.find("blessed"), std::string::npos) << run.stdout_bytes;
  EXPECT_EQ(ReadDirectory(SCRATCH_GOLDEN_DIRECTORY), project);

  // Failing only on golden values: the observed ones are written, shown with
  // the old ones, and the run passes.
  run = RunScratchSuite({"--bless", "golden"}, both);
  EXPECT_EQ(run.exit_code, 0) << run.stdout_bytes;
  EXPECT_NE(run.stdout_bytes.find("test golden_list_empty ... ok\n"), std::string::npos)
      << run.stdout_bytes;
  EXPECT_NE(run.stdout_bytes.find(
                "\nblessed golden files:\n    " + ScratchFile("list_empty.exitcode") +
                "\n        old: " + harness::RenderText(old_code) + "\n        new: " +
                harness::RenderText(new_code) + "\n    " + ScratchFile("list_empty.stdout") +
                "\n        old: " + harness::RenderText(old_stdout) +
                "\n        new: " + harness::RenderText(new_stdout) + "\n\ntest result: ok."),
            std::string::npos)
      << run.stdout_bytes;
  Files blessed = project;
  blessed["list_empty.exitcode"] = new_code;
  blessed["list_empty.stdout"] = new_stdout;
  EXPECT_EQ(ReadDirectory(SCRATCH_GOLDEN_DIRECTORY), blessed);  // and no temporary file left

  // The blessed files now hold: the same tool passes without --bless.
  run = RunScratchSuite({"--exact", "golden_list_empty"}, both);
  EXPECT_EQ(run.exit_code, 0) << run.stdout_bytes;

  // And a tool that matches them already changes nothing.
  run = RunScratchSuite({"--bless"}, both);
  EXPECT_EQ(run.exit_code, 0) << run.stdout_bytes;
  EXPECT_EQ(run.stdout_bytes.find("blessed"), std::string::npos) << run.stdout_bytes;
  EXPECT_EQ(ReadDirectory(SCRATCH_GOLDEN_DIRECTORY), blessed);

  // Blessed bytes that are not UTF-8 are written as they are, and the JSON
  // report shows them with the reversible escape (a backslash that could
  // read as one is escaped too), then goes on to its summary.
  ResetScratch();
  run = RunScratchSuite({"--bless", "--format", "json", "--exact", "golden_list_empty"},
                        "list_stdout_not_utf8");
  EXPECT_EQ(run.exit_code, 0) << run.stdout_bytes << run.stderr_bytes;
  const nlohmann::json written = WrittenEvent(run.stdout_bytes, ScratchFile("list_empty.stdout"));
  EXPECT_EQ(written, nlohmann::json({{"type", "golden"},
                                     {"event", "written"},
                                     {"file", ScratchFile("list_empty.stdout")},
                                     {"old", old_stdout},
                                     {"new", "\\xff\\xfe\\x5cx41" + old_stdout}}))
      << run.stdout_bytes;
  EXPECT_NE(run.stdout_bytes.find(R"({"type":"suite","event":"ok")"), std::string::npos)
      << run.stdout_bytes;
  EXPECT_EQ(base::ReadFileBytes(ScratchFile("list_empty.stdout")), "\xff\xfe\\x41" + old_stdout);
  // The text report shows them with the same escape, quoted.
  ResetScratch();
  run = RunScratchSuite({"--bless", "--exact", "golden_list_empty"}, "list_stdout_not_utf8");
  EXPECT_EQ(run.exit_code, 0) << run.stdout_bytes << run.stderr_bytes;
  EXPECT_NE(run.stdout_bytes.find("new: " + harness::RenderText("\\xff\\xfe\\x5cx41" + old_stdout)),
            std::string::npos)
      << run.stdout_bytes;

  // A case's golden files are written all or none: when the second cannot
  // be, the first keeps its old bytes, and the case fails naming the second.
  ResetScratch();
  fs::create_directory(ScratchFile("list_empty.stdout.blessing"));
  run = RunScratchSuite({"--bless", "--exact", "golden_list_empty"}, both);
  fs::remove(ScratchFile("list_empty.stdout.blessing"));
  EXPECT_EQ(run.exit_code, kSuiteFailed) << run.stdout_bytes;
  EXPECT_NE(run.stdout_bytes.find("could not write the golden file " +
                                  ScratchFile("list_empty.stdout") + ": Is a directory"),
            std::string::npos)
      << run.stdout_bytes;
  EXPECT_EQ(ReadDirectory(SCRATCH_GOLDEN_DIRECTORY), project);  // no temporary file either
  ResetScratch();
}

TEST(Bless, RefusedWithPartialOrDryRuns) {
  struct Row {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string error;
  };
  const Row rows[] = {
      {{"--bless", "--shard", "0/2"}, {}, "--bless cannot be given together with --shard"},
      {{"--bless", "--ignored"}, {}, "--bless cannot be given together with --ignored"},
      {{"--list", "--bless"}, {}, "--bless cannot be given together with --list"},
      {{"--bless"},
       {{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "0"}},
       "--bless cannot be given while the runner's variables shard the suite"},
  };
  for (const Row& row : rows) {
    const frame::RunResult run = RunSuite(row.args, "list_exit_code_off_by_one", FAKE_DEZE_PATH,
                                          row.env, SCRATCH_GOLDEN_SUITE_PATH);
    EXPECT_EQ(run.exit_code, 2) << row.error;
    EXPECT_TRUE(run.stderr_bytes.starts_with("error: " + row.error + "\n")) << run.stderr_bytes;
    EXPECT_EQ(run.stdout_bytes, "");
  }
}

}  // namespace
}  // namespace fault_tests
