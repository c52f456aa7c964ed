/*
 * Runs the built suite as a child process against the fake tool and takes the report it prints
 * apart for the tests. RunSuite sets up the command and its environment, and the case listing goes
 * through it as well. The text helpers then work on the captured output: FailureBlock cuts out one
 * case's section, and SplitBlock divides that into message and log. Text that is not found gives
 * an empty result instead of an error, so a test notices it in its own comparison. Nothing is kept
 * between calls.
 */
#include "suite_report.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace fault_tests {
namespace {

// Generous: the whole suite against the fake takes well under a second.
constexpr std::chrono::seconds kSuiteTimeBound{120};

}  // namespace

// A variable that is set but empty counts as unset, and the built suite is used.
std::string SuiteUnderTest() {
  const char* copy = std::getenv("RZ_SUITE_UNDER_TEST");
  return copy != nullptr && *copy != '\0' ? copy : RAZADA_ZEZE_PATH;
}

std::vector<ListedCase> ListedCases() {
  const frame::RunResult run = RunSuite({"--list", "--format", "json"}, "");
  // An empty list would let a test that loops over the cases pass without checking anything, so a
  // failed listing throws.
  if (run.exit_code != 0) {
    throw std::runtime_error("the suite could not list its cases: " +
                             std::string(run.stderr_bytes));
  }
  std::vector<ListedCase> cases;
  std::istringstream lines{std::string(run.stdout_bytes)};
  for (std::string line; std::getline(lines, line);) {
    // The JSON listing has one object per line, so each line is parsed by itself; a line that is
    // not JSON, or lacks a key, throws.
    const nlohmann::json object = nlohmann::json::parse(line);
    cases.push_back({.name = object.at("name"),
                     .ignored = object.at("ignored"),
                     .file = object.at("file"),
                     .line = object.at("line")});
  }
  return cases;
}

std::vector<std::string> ListedNames() {
  std::vector<std::string> names;
  for (const ListedCase& listed : ListedCases()) names.push_back(listed.name);
  return names;
}

frame::RunResult RunSuite(std::vector<std::string> args, std::string_view fault,
                          std::string_view tool_path,
                          std::vector<std::pair<std::string, std::string>> env,
                          std::string_view suite_path) {
  frame::Command command;
  command.program = suite_path;
  command.args = std::move(args);
  // The colour settings of whoever runs the tests must not reach the report.
  command.env_overrides = {{"DEZE_BINARY", std::string(tool_path)},
                           {"FAKE_DEZE_FAULT", std::string(fault)},
                           {"NO_COLOR", ""},
                           {"CLICOLOR_FORCE", ""}};
  // A caller's value replaces the default of the same name, so each name is passed once. If the
  // caller gives a name twice, the later value wins.
  for (auto& [name, value] : env) {
    std::erase_if(command.env_overrides, [&](const auto& entry) { return entry.first == name; });
    command.env_overrides.emplace_back(std::move(name), std::move(value));
  }
  return frame::Run(command, kSuiteTimeBound);
}

// Names come in whatever order the file system yields, so sort them before comparing several. A
// missing directory throws.
std::vector<std::string> EntriesOf(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::string FailureBlock(std::string_view report, std::string_view case_name) {
  const std::string heading = "\n---- " + std::string(case_name) + " ----\n";
  const std::size_t start = report.find(heading);
  if (start == std::string_view::npos) return {};
  const std::string_view rest = report.substr(start + heading.size());
  // npos is the largest value of its type, so the minimum picks whichever end marker was found, or
  // the nearer of two.
  const std::size_t end = std::min(rest.find("\n---- "), rest.find("\nfailures:\n"));
  return std::string(rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1));
}

std::string LineAfter(std::string_view text, std::string_view prefix) {
  // The search runs from the end, so the last matching line counts. The prefix must follow a line
  // feed, which means a match on the very first line is not seen.
  const std::size_t start = text.rfind("\n" + std::string(prefix));
  if (start == std::string_view::npos) return {};
  const std::size_t value = start + 1 + prefix.size();
  return std::string(text.substr(value, text.find('\n', value) - value));
}

FailureParts SplitBlock(std::string_view block) {
  constexpr std::string_view kLogHeading = "case log:\n";
  // For "boom\ncase log:\nx\n" the search gives 4, moved on to 5: the message is "boom" once its
  // line feed is dropped, and the log starts at 5 + 10 = 15 with "x".
  std::size_t log_start =
      block.starts_with(kLogHeading) ? 0 : block.find("\n" + std::string(kLogHeading));
  FailureParts parts;
  if (log_start == std::string_view::npos) {
    parts.message = block;
  } else {
    if (log_start > 0) ++log_start;  // keep the message's own line feed with it
    parts.message = block.substr(0, log_start);
    parts.log = block.substr(log_start + kLogHeading.size());
  }
  if (parts.message.ends_with('\n')) parts.message.pop_back();
  return parts;
}

std::map<std::string, std::string> Verdicts(std::string_view report) {
  std::map<std::string, std::string> verdicts;
  std::istringstream lines{std::string(report)};
  for (std::string line; std::getline(lines, line);) {
    constexpr std::string_view kPrefix = "test ";
    const std::size_t separator = line.find(" ... ");
    // The closing "test result:" line starts with the prefix too, but has no " ... " and is passed
    // over.
    if (!line.starts_with(kPrefix) || separator == std::string::npos) continue;
    verdicts[line.substr(kPrefix.size(), separator - kPrefix.size())] = line.substr(separator + 5);
  }
  return verdicts;
}

// The pattern must cover the whole text, with {*} standing for any run of characters, even none.
// Matched text is removed, so pieces cannot overlap: "ab{*}ba" does not match "aba".
bool MatchesPattern(std::string_view text, std::string_view pattern) {
  constexpr std::string_view kAny = "{*}";
  std::size_t any = pattern.find(kAny);
  if (any == std::string_view::npos) return text == pattern;
  if (!text.starts_with(pattern.substr(0, any))) return false;
  text.remove_prefix(any);
  pattern.remove_prefix(any + kAny.size());
  // Each later literal piece is matched at its first occurrence, the last one
  // at the very end.
  while ((any = pattern.find(kAny)) != std::string_view::npos) {
    const std::size_t found = text.find(pattern.substr(0, any));
    if (found == std::string_view::npos) return false;
    text.remove_prefix(found + any);
    pattern.remove_prefix(any + kAny.size());
  }
  // A pattern ending in {*} leaves an empty piece here, which matches whatever text remains.
  return text.ends_with(pattern);
}

}  // namespace fault_tests
