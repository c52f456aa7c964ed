// The suite's manual page and bash completion, made when it is built, offer
// exactly the options its --help lists, and the completion works in bash.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "base/file_io.h"
#include "frame/process.h"
#include "suite_report.h"

namespace fault_tests {
namespace {

// The options of a text: every "--name" (and "-h") where `pattern` finds one.
std::set<std::string> OptionsIn(const std::string& text, const std::regex& pattern) {
  std::set<std::string> options;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    std::string option = (*it)[1];
    // roff writes the hyphens of a name as \-.
    option = std::regex_replace(option, std::regex(R"(\\-)"), "-");
    options.insert(option);
  }
  return options;
}

std::set<std::string> HelpOptions() {
  const frame::RunResult help = RunSuite({"--help"}, "", FAKE_DEZE_PATH, {}, RAZADA_ZEZE_PATH);
  EXPECT_EQ(help.exit_code, 0);
  std::set<std::string> options =
      OptionsIn(std::string(help.stdout_bytes), std::regex(R"(\n  (?:-h, )?(--[a-z-]+))"));
  options.insert("-h");
  return options;
}

TEST(SuiteDocs, TheManualPageDescribesEveryOptionOfTheHelp) {
  const std::string page = base::ReadFileBytes(SUITE_MANUAL_PAGE);
  EXPECT_TRUE(page.starts_with(".TH RAZADA_ZEZE 1 ")) << page;
  const std::set<std::string> described =
      OptionsIn(page, std::regex(R"(\n\.TP\n(?:\\fB\\-h\\fR, )?\\fB((?:\\-){2}[a-z\\-]+)\\fR)"));
  std::set<std::string> expected = HelpOptions();
  expected.erase("-h");
  EXPECT_EQ(described, expected);
  EXPECT_NE(page.find("\\fB\\-h\\fR, \\fB\\-\\-help\\fR"), std::string::npos);
}

// Completions as bash gives them for the words typed so far.
std::string Complete(const std::string& words, int current) {
  frame::Command bash;
  bash.program = "bash";
  bash.args = {"-c", "source '" + std::string(SUITE_COMPLETION) + "' && COMP_WORDS=(" + words +
                         ") && COMP_CWORD=" + std::to_string(current) +
                         " && _razada_zeze_complete && echo \"${COMPREPLY[*]}\""};
  const frame::RunResult result = frame::Run(bash, std::chrono::seconds(60));
  EXPECT_EQ(result.exit_code, 0) << result.stderr_bytes;
  return std::string(result.stdout_bytes);
}

TEST(SuiteDocs, TheCompletionOffersTheOptionsTheirValuesAndTheCases) {
  const std::string suite = RAZADA_ZEZE_PATH;
  std::set<std::string> offered;
  const std::string all = Complete(suite + " -", 1);
  const std::regex word(R"(\S+)");
  for (auto it = std::sregex_iterator(all.begin(), all.end(), word); it != std::sregex_iterator();
       ++it) {
    offered.insert(it->str());
  }
  EXPECT_EQ(offered, HelpOptions());
  EXPECT_EQ(Complete(suite + " --form", 1), "--format\n");
  EXPECT_EQ(Complete(suite + " --format ''", 2), "pretty terse json\n");
  EXPECT_EQ(Complete(suite + " --no-tests f", 2), "fail\n");
  EXPECT_EQ(Complete(suite + " golden_list_e", 1), "golden_list_empty\n");
}

}  // namespace
}  // namespace fault_tests
