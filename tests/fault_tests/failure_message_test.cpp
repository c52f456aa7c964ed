// Failure messages are whole and bounded: a tool that writes a NUL and other
// control bytes finds every one of them in the message of the pretty, terse,
// JSON and JUnit reports; a tool that writes tens of MiB gets a message of a
// readable size, its output's head and tail around what was left out.
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "frame/golden.h"
#include "suite_report.h"

namespace fault_tests {
namespace {

using nlohmann::json;

constexpr int kSuiteFailed = 101;
constexpr std::string_view kFault = "list_psyches_stderr_control_bytes";
constexpr std::string_view kCase = "golden_list_psyches_empty";
// What the fake writes for its *_flood faults, and how much of it a rendered
// text and a rendered byte list keep.
constexpr std::size_t kFloodBytes = 32 << 20;
constexpr std::size_t kTextShown = 64 << 10;
constexpr std::size_t kBytesShown = 16 << 10;
const std::string kMessage = "list_psyches_empty stderr should contain 'No psyche agents.', got: " +
                             std::string("a\0b\x01\x7f\r\n\tc", 9);

frame::RunResult RunCase(std::vector<std::string> extra_args) {
  std::vector<std::string> args = {"--exact", std::string(kCase)};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  frame::RunResult run = RunSuite(args, kFault);
  EXPECT_EQ(run.exit_code, kSuiteFailed) << run.stdout_bytes << run.stderr_bytes;
  return run;
}

TEST(MessageBytes, PrettyAndTerseReportsShowEveryByte) {
  for (const char* format : {"pretty", "terse"}) {
    const frame::RunResult run = RunCase({"--format", format});
    EXPECT_EQ(SplitBlock(FailureBlock(run.stdout_bytes, kCase)).message, kMessage) << format;
  }
}

TEST(MessageBytes, JsonEventCarriesEveryByte) {
  const frame::RunResult run = RunCase({"--format", "json"});
  std::istringstream lines{std::string(run.stdout_bytes)};
  int failed_events = 0;
  for (std::string line; std::getline(lines, line);) {
    const json event = json::parse(line);
    if (event["type"] != "test" || event["event"] != "failed") continue;
    ++failed_events;
    EXPECT_EQ(event["message"], kMessage);
  }
  EXPECT_EQ(failed_events, 1) << run.stdout_bytes;
}

std::string LeftOut(std::size_t count) {
  return "[... " + std::to_string(count) + " bytes left out ...]";
}

std::string MessageOf(std::string_view fault, std::string_view case_name) {
  const frame::RunResult run = RunSuite({"--exact", std::string(case_name)}, fault);
  EXPECT_EQ(run.exit_code, kSuiteFailed) << run.stderr_bytes;
  EXPECT_LT(run.stdout_bytes.size(), 1u << 20);
  return SplitBlock(FailureBlock(run.stdout_bytes, case_name)).message;
}

TEST(BoundedMessage, TextAfterGotShowsHeadAndTail) {
  const std::string half(kTextShown / 2, 'x');
  EXPECT_EQ(MessageOf("list_psyches_stderr_flood", kCase),
            "list_psyches_empty stderr should contain 'No psyche agents.', got: " + half + "\n" +
                LeftOut(kFloodBytes - kTextShown) + "\n" + half);
}

TEST(BoundedMessage, ByteListsAndQuotedTextsShowHeadAndTail) {
  // The fake writes the golden output, then the flood.
  const std::string left = frame::GoldenStdout("list_empty") + std::string(kFloodBytes, 'x');
  const std::string list_message = MessageOf("list_stdout_flood", "golden_list_empty");
  EXPECT_TRUE(list_message.starts_with("assertion `left == right` failed\n  left: [" +
                                       std::to_string(static_cast<unsigned char>(left[0])) + ", " +
                                       std::to_string(static_cast<unsigned char>(left[1])) + ", "))
      << list_message.substr(0, 200);
  EXPECT_NE(list_message.find(", 120, " + LeftOut(left.size() - kBytesShown) + ", 120, "),
            std::string::npos);
  EXPECT_NE(list_message.find("xxx\" " + LeftOut(left.size() - kTextShown) + " \"xxx"),
            std::string::npos);

  const std::string json_message =
      MessageOf("stdout_flood", "pick_spec_zero_agents_emits_prompt_new");
  const std::string half(kTextShown / 2, 'x');
  EXPECT_TRUE(json_message.starts_with("invalid JSON: [json.exception.parse_error.101] "))
      << json_message.substr(0, 200);
  EXPECT_TRUE(json_message.ends_with(" — stdout: \"" + half + "\" " +
                                     LeftOut(kFloodBytes - kTextShown) + " \"" + half + "\""));
}

#ifndef _WIN32
// The report's \xHH escapes turned back into bytes.
std::string Unescaped(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "\\x" && i + 4 <= text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// Python's strict parser, as CI systems read the report (Python runs beside
// the POSIX build only).
TEST(MessageBytes, JunitReportCarriesEveryByteThroughAStrictParser) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("fault_tests_message_bytes_" + std::to_string(getpid()) + ".xml");
  RunCase({"--junit", file.string()});
  frame::Command parse{"python3", {JUNIT_SUMMARY_SCRIPT, file.string()}, {}, {}};
  const frame::RunResult parsed = frame::Run(parse, std::chrono::seconds(60));
  std::filesystem::remove(file);
  ASSERT_EQ(parsed.exit_code, 0) << parsed.stderr_bytes;
  const json failure = json::parse(parsed.stdout_bytes)["suites"][0]["cases"][0]["failure"];
  EXPECT_EQ(Unescaped(failure["text"].get<std::string>()), kMessage);
  // The attribute holds the first line, up to the line feed.
  EXPECT_EQ(Unescaped(failure["message"].get<std::string>()),
            kMessage.substr(0, kMessage.find('\n')));
}
#endif

}  // namespace
}  // namespace fault_tests
