// What CI servers read from a run, through the real suite against the fake
// tool: GitHub Actions annotations read back as its runner parses them, the
// site of a failed case and the note on a slow run in the JSON events, and
// the one warning about a tool path that names no program.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "suite_report.h"

namespace fault_tests {
namespace {

// A workflow command as the runner reads it: "::NAME KEY=VALUE,...::MESSAGE",
// with %25, %0D, %0A (and in values %3A, %2C) undone.
struct WorkflowCommand {
  std::string name;
  std::map<std::string, std::string> properties;
  std::string message;
};

std::string Unescaped(std::string_view text) {
  static const std::pair<std::string_view, char> kEscapes[] = {
      {"%25", '%'}, {"%0D", '\r'}, {"%0A", '\n'}, {"%3A", ':'}, {"%2C", ','}};
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    bool replaced = false;
    for (const auto& [escape, c] : kEscapes) {
      if (text.substr(at).starts_with(escape)) {
        out += c;
        at += escape.size() - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[at];
  }
  return out;
}

std::optional<WorkflowCommand> ParseWorkflowCommand(std::string_view line) {
  if (!line.starts_with("::")) return std::nullopt;
  line.remove_prefix(2);
  const std::size_t end = line.find("::");
  if (end == line.npos) return std::nullopt;
  std::string_view head = line.substr(0, end);
  WorkflowCommand command;
  command.message = Unescaped(line.substr(end + 2));
  const std::size_t space = head.find(' ');
  command.name = std::string(head.substr(0, space));
  if (space == head.npos) return command;
  head.remove_prefix(space + 1);
  while (!head.empty()) {
    const std::size_t comma = head.find(',');
    const std::string_view pair = head.substr(0, comma);
    const std::size_t equals = pair.find('=');
    if (equals == pair.npos) return std::nullopt;
    command.properties[std::string(pair.substr(0, equals))] = Unescaped(pair.substr(equals + 1));
    head.remove_prefix(comma == head.npos ? head.size() : comma + 1);
  }
  return command;
}

std::vector<WorkflowCommand> WorkflowCommands(std::string_view text) {
  std::vector<WorkflowCommand> commands;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (auto command = ParseWorkflowCommand(text.substr(0, end))) commands.push_back(*command);
    text.remove_prefix(end == text.npos ? text.size() : end + 1);
  }
  return commands;
}

ListedCase Listed(std::string_view name) {
  for (const ListedCase& listed : ListedCases()) {
    if (listed.name == name) return listed;
  }
  ADD_FAILURE() << name << " is not listed";
  return {};
}

// Under GitHub Actions each failed case is annotated once, at its
// definition, with the first line of its failure; passed cases are not.
TEST(GithubActions, EachFailedCaseIsAnnotatedAtItsDefinition) {
  const std::string case_name = "golden_list_empty";
  const frame::RunResult run =
      RunSuite({"--repeat", "2", "golden_list"}, "list_exit_code_off_by_one", FAKE_DEZE_PATH,
               {{"GITHUB_ACTIONS", "true"}});
  ASSERT_EQ(run.exit_code, 101) << run.stdout_bytes << run.stderr_bytes;
  const std::vector<WorkflowCommand> commands = WorkflowCommands(run.stderr_bytes);
  ASSERT_EQ(commands.size(), 1u) << run.stderr_bytes;
  const ListedCase listed = Listed(case_name);
  EXPECT_EQ(commands[0].name, "error");
  EXPECT_EQ(
      commands[0].properties,
      (std::map<std::string, std::string>{
          {"file", listed.file}, {"line", std::to_string(listed.line)}, {"title", case_name}}));
  EXPECT_EQ(commands[0].message,
            "assertion `left == right` failed: exit code mismatch for list_empty");

  // Elsewhere, none: not even with the variable set to something else.
  for (const char* value : {"false", ""}) {
    const frame::RunResult plain = RunSuite({"--exact", case_name}, "list_exit_code_off_by_one",
                                            FAKE_DEZE_PATH, {{"GITHUB_ACTIONS", value}});
    EXPECT_EQ(plain.stderr_bytes.find("::error"), std::string::npos) << plain.stderr_bytes;
  }
}

std::vector<nlohmann::json> JsonEvents(std::string_view text) {
  std::vector<nlohmann::json> events;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    events.push_back(nlohmann::json::parse(text.substr(0, end)));
    text.remove_prefix(end == text.npos ? text.size() : end + 1);
  }
  return events;
}

TEST(JsonEvents, AFailureCarriesTheFileAndLineOfItsCase) {
  const frame::RunResult run =
      RunSuite({"--exact", "golden_list_empty", "--format", "json"}, "list_exit_code_off_by_one");
  const ListedCase listed = Listed("golden_list_empty");
  int failures = 0;
  for (const nlohmann::json& event : JsonEvents(run.stdout_bytes)) {
    if (event["type"] != "test" || event["event"] != "failed") continue;
    ++failures;
    EXPECT_EQ(event["file"], listed.file);
    EXPECT_EQ(event["line"], listed.line);
  }
  EXPECT_EQ(failures, 1) << run.stdout_bytes;
}

// A run that goes on past --slow-after is noted once, while it runs: here
// the tool sleeps until the time bound ends it, well past the note.
TEST(JsonEvents, ARunPastTheSlowBoundIsNotedOnce) {
  const frame::RunResult run = RunSuite(
      {"--exact", "golden_list_empty", "--format", "json", "--timeout", "3", "--slow-after", "1"},
      "", FAKE_DEZE_PATH, {{"FAKE_DEZE_SLEEP", "60"}});
  std::vector<std::string> order;
  for (const nlohmann::json& event : JsonEvents(run.stdout_bytes)) {
    if (event["type"] != "test") continue;
    order.push_back(event["event"]);
    if (event["event"] == "slow") {
      EXPECT_EQ(event, nlohmann::json::parse(R"({"type":"test","event":"slow",)"
                                             R"("name":"golden_list_empty","seconds":1})"));
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"started", "slow", "failed"})) << run.stdout_bytes;
}

// A tool path that names no program is said once, before the cases, which
// still fail with their own messages; --list, which runs nothing, says
// nothing.
TEST(ToolPath, ThatNamesNoProgramIsSaidOnceBeforeTheCases) {
  const frame::RunResult run = RunSuite({"golden_list"}, "", "/nonexistent");
  EXPECT_EQ(run.exit_code, 101);
  const std::string warning = "warning: DEZE_BINARY names nothing executable: /nonexistent (";
  EXPECT_TRUE(run.stderr_bytes.starts_with(warning)) << run.stderr_bytes;
  EXPECT_TRUE(std::string(run.stderr_bytes).ends_with("); every case that runs deze will fail\n"))
      << run.stderr_bytes;
  EXPECT_EQ(std::string(run.stderr_bytes).find(warning, 1), std::string::npos);
  EXPECT_EQ(RunSuite({"--list"}, "", "/nonexistent").stderr_bytes, "");
  EXPECT_EQ(RunSuite({"--exact", "golden_list_empty"}, "").stderr_bytes, "");
}

}  // namespace
}  // namespace fault_tests
