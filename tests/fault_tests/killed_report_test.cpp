// The JUnit report of a suite killed by SIGKILL, which no teardown sees: at
// whatever moment it comes, the file is a whole document that a strict
// parser reads, holding every iteration the run had written.
#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <system_error>

#include "base/file_io.h"
#include "bounded_wait.h"
#include "file_appears.h"
#include "frame/process.h"
#include "scratch_directory.h"
#include "suite_report.h"

namespace fault_tests {
namespace {

namespace fs = std::filesystem;

// Generous bounds for what takes a second or less.
constexpr auto kPatience = std::chrono::seconds(60);

std::uintmax_t SizeOf(const fs::path& file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  return error ? 0 : size;
}

TEST(KilledReportTest, IsAWholeDocumentWhereverSigkillStopsTheRun) {
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::size_t cases = ListedNames().size();
  // Bytes the file grows by before the kill, past the empty document it
  // starts as: none (the kill comes as soon as the file holds anything),
  // within the first iterations, and further on.
  const std::uintmax_t growths[] = {
      0, std::uniform_int_distribution<std::uintmax_t>(1, 8 << 10)(random),
      std::uniform_int_distribution<std::uintmax_t>(8 << 10, 64 << 10)(random)};
  for (const std::uintmax_t growth : growths) {
    SCOPED_TRACE("killed once the report grew by " + std::to_string(growth) + " bytes");
    test_support::ScratchDirectory scratch("killed_report_test");
    fs::create_directories(scratch.path() / "tmp");
    const fs::path report = scratch.path() / "report.xml";
    const fs::path pid_file = scratch.path() / "suite_pid";
    frame::Command suite;
    suite.program = "sh";
    suite.args = {"-c",
                  R"(echo $$ > "$0.partial" && mv "$0.partial" "$0" && exec "$@")",
                  pid_file.string(),
                  SuiteUnderTest(),
                  "--repeat",
                  "100000",
                  "--junit",
                  report.string()};
    suite.env_overrides = {{"DEZE_BINARY", FAKE_DEZE_PATH},
                           {"TMPDIR", (scratch.path() / "tmp").string()}};
    std::future<frame::RunResult> run =
        std::async(std::launch::async, [&] { return frame::Run(suite, kPatience); });

    ASSERT_TRUE(test_support::FileAppears(pid_file, kPatience));
    const pid_t suite_pid = static_cast<pid_t>(std::stol(base::ReadFileBytes(pid_file)));
    std::uintmax_t first_size = 0;
    EXPECT_TRUE(test_support::WaitUntil(
        "the report's first bytes", [&] { return (first_size = SizeOf(report)) > 0; }, kPatience));
    EXPECT_TRUE(test_support::WaitUntil(
        "the report's growth", [&] { return SizeOf(report) >= first_size + growth; }, kPatience));
    ASSERT_EQ(::kill(suite_pid, SIGKILL), 0);
    const frame::RunResult result = run.get();
    ASSERT_TRUE(result.signal.has_value()) << result.stderr_bytes;
    EXPECT_EQ(result.signal->number, SIGKILL);

    frame::Command parse{"python3", {JUNIT_SUMMARY_SCRIPT, report.string()}, {}, {}};
    const frame::RunResult parsed = frame::Run(parse, kPatience);
    ASSERT_EQ(parsed.exit_code, 0) << parsed.stderr_bytes;
    const nlohmann::json summary = nlohmann::json::parse(parsed.stdout_bytes);
    ASSERT_EQ(summary["suites"].size(), 1u);
    const nlohmann::json& written = summary["suites"][0]["cases"];
    // Whole iterations, in order.
    EXPECT_EQ(written.size() % cases, 0u) << written.size();
    for (std::size_t index = 0; index < written.size(); ++index) {
      EXPECT_EQ(written[index]["properties"]["iteration"], std::to_string(index / cases + 1))
          << index;
    }
    // The counts follow each iteration's elements in a write of their own:
    // they are those of every iteration written, or of all but the last.
    for (const nlohmann::json& counted :
         {summary["attributes"], summary["suites"][0]["attributes"]}) {
      const std::size_t tests = std::stoul(counted["tests"].get<std::string>());
      EXPECT_TRUE(tests == written.size() || tests + cases == written.size())
          << tests << " tests counted, " << written.size() << " written";
      EXPECT_EQ(counted["failures"], "0");
      EXPECT_EQ(counted["errors"], "0");
    }
  }
}

}  // namespace
}  // namespace fault_tests
