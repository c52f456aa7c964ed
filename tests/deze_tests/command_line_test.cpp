// What the command line accepts and refuses: usage errors, help, version,
// and the pulse period.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "deze_runner.h"

namespace deze_tests {
namespace {

const std::vector<std::string> kSubcommands = {"list",         "list-psyches", "clear-psyche", "psyche-download",
                                               "context-save", "fork",         "pulse-wait",   "pick-spec"};

TEST(CommandLine, UsageErrorsExit2NamingTheWordWithTheUsage) {
  struct Row {
    std::vector<std::string> args;
    std::string named;       // the word the message must name
    std::string usage_line;  // the usage it must show
  };
  const std::vector<Row> rows = {
      {{"live", "foobar"}, "unrecognized subcommand 'foobar'", "Usage: deze live"},
      {{"foobar"}, "unrecognized subcommand 'foobar'", "Usage: deze"},
      {{"live", "clear\x1b[2J"}, "unrecognized subcommand 'clear\\x1b[2J'", "Usage: deze live"},
      {{}, "subcommand", "Usage: deze"},
      {{"live"}, "subcommand", "Usage: deze live"},
      {{"live", "--bogus"}, "'--bogus'", "Usage: deze live"},
      {{"live", "list", "extra"}, "'extra'", "Usage: deze live list"},
      {{"live", "clear-psyche"}, "id", "Usage: deze live clear-psyche"},
      {{"live", "psyche-download"}, "id", "Usage: deze live psyche-download"},
      {{"live", "context-save", "testid"}, "summary", "Usage: deze live context-save"},
      {{"live", "fork"}, "src", "Usage: deze live fork"},
      {{"live", "fork", "a"}, "new", "Usage: deze live fork"},
      {{"live", "fork", "a", "b", "c"}, "'c'", "Usage: deze live fork"},
      {{"live", "pulse-wait"}, "seconds", "Usage: deze live pulse-wait"},
      {{"live", "pulse-wait", "soon"}, "soon", "Usage: deze live pulse-wait"},
      {{"live", "pulse-wait", "90.5"}, "90.5", "Usage: deze live pulse-wait"},
      {{"live", "pick-spec", "--resolve"}, "--resolve", "Usage: deze live pick-spec"},
      {{"live", "pick-spec", "--bogus"}, "'--bogus'", "Usage: deze live pick-spec"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    Sandbox sandbox;
    const Outcome outcome = sandbox.Run(row.args);
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find(row.named), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(row.usage_line), std::string::npos) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(sandbox.data_home()));
  }
}

TEST(CommandLine, HelpOnEveryLevelGoesToStdoutAndSucceeds) {
  std::vector<std::pair<std::vector<std::string>, std::string>> rows = {{{"--help"}, "Usage: deze"},
                                                                       {{"live", "--help"}, "Usage: deze live"}};
  for (const std::string& subcommand : kSubcommands) {
    rows.push_back({{"live", subcommand, "--help"}, "Usage: deze live " + subcommand});
  }
  for (const auto& [args, usage] : rows) {
    SCOPED_TRACE(testing::PrintToString(args));
    Sandbox sandbox;
    const Outcome outcome = sandbox.Run(args);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_NE(outcome.out.find(usage), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(CommandLine, LiveHelpSaysWhatMakesAnAgentLive) {
  Sandbox sandbox;
  const Outcome outcome = sandbox.Run({"live", "--help"});
  EXPECT_NE(outcome.out.find("A live agent is one whose session has a marker file live/<id>"), std::string::npos)
      << outcome.out;
}

TEST(CommandLine, LiveHelpStatesTheBoundaryRule) {
  Sandbox sandbox;
  const Outcome outcome = sandbox.Run({"live", "--help"});
  for (const char* rule : {"The data home is a boundary. It may itself be a symbolic link, but below it",
                           "deze follows no link", "reads only regular files"}) {
    EXPECT_NE(outcome.out.find(rule), std::string::npos) << rule << " in " << outcome.out;
  }
}

TEST(CommandLine, VersionOnBothLevels) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"live", "--version"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Sandbox sandbox;
    const Outcome outcome = sandbox.Run(args);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_TRUE(outcome.out.starts_with("deze ")) << outcome.out;
  }
}

TEST(CommandLine, ASummaryStartingWithADashFollowsDoubleDash) {
  Sandbox sandbox;
  ASSERT_EQ(sandbox.Run({"live", "context-save", "testid", "--", "-v was wrong"}).exit_code, 0);
  EXPECT_EQ(ReadBytes(sandbox.tracked("testid")), "-v was wrong");
}

TEST(PulseWait, PeriodsBelowAMinuteAreRefusedBeforeAnyWait) {
  for (const auto& [seconds, got] : std::vector<std::pair<std::string, std::string>>{
           {"10", "10"}, {"59", "59"}, {"0", "0"}, {"059", "59"}, {"00000000000000000000010", "10"}}) {
    SCOPED_TRACE(seconds);
    Sandbox sandbox;
    Invocation invocation = sandbox.Prepare({"live", "pulse-wait", "--", seconds});
    invocation.interrupt_after = std::chrono::seconds{30};  // only if it wrongly starts waiting
    const Outcome outcome = RunDeze(invocation);
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_NE(outcome.err.find("Minimum pulse period is 60 seconds (got " + got + ")"), std::string::npos)
        << outcome.err;
  }
}

// Only decimal digits make a period, and at most a day of them; anything
// else gets one message, the same with or without "--".
TEST(PulseWait, AnythingButDecimalSecondsUpToADayIsAUsageError) {
  const std::vector<std::string> periods = {
      "0x3c", "99999999999999999999", "18446744073709551676", "86401", "", "60 ", " 60", "+60", "-5",
      "6e1",  "60s",                  "\xd9\xa6\xd9\xa0" /* Arabic-Indic 60 */};
  for (const std::string& period : periods) {
    for (const bool after_double_dash : {false, true}) {
      if (!after_double_dash && period.starts_with("-")) continue;  // an option to the parser
      SCOPED_TRACE("'" + period + "'" + (after_double_dash ? " after --" : ""));
      Sandbox sandbox;
      std::vector<std::string> args = {"live", "pulse-wait"};
      if (after_double_dash) args.push_back("--");
      args.push_back(period);
      Invocation invocation = sandbox.Prepare(args);
      invocation.interrupt_after = std::chrono::seconds{30};  // only if it wrongly starts waiting
      const Outcome outcome = RunDeze(invocation);
      EXPECT_EQ(outcome.exit_code, 2);
      EXPECT_TRUE(outcome.err.starts_with("deze live pulse-wait: seconds: '")) << outcome.err;
      EXPECT_NE(outcome.err.find("is no pulse period: give whole seconds in decimal digits, at most 86400"),
                std::string::npos)
          << outcome.err;
      EXPECT_NE(outcome.err.find("Usage: deze live pulse-wait"), std::string::npos) << outcome.err;
    }
  }
}

// Leading zeros are decimal, never octal; the longest period is allowed.
TEST(PulseWait, DecimalPeriodsWithLeadingZerosAndTheLongestOneWait) {
  for (const char* seconds : {"060", "0000000000000000000000000060", "86400"}) {
    SCOPED_TRACE(seconds);
    Sandbox sandbox;
    Invocation invocation = sandbox.Prepare({"live", "pulse-wait", seconds});
    invocation.interrupt_after = std::chrono::milliseconds{500};
    const Outcome outcome = RunDeze(invocation);
    EXPECT_EQ(outcome.signal, SIGINT) << "exit code " << outcome.exit_code << ", stderr: " << outcome.err;
  }
}

TEST(PulseWait, AValidPeriodWaitsUntilInterrupted) {
  Sandbox sandbox;
  Invocation invocation = sandbox.Prepare({"live", "pulse-wait", "60"});
  invocation.interrupt_after = std::chrono::milliseconds{500};
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = RunDeze(invocation);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome.signal, SIGINT) << "exit code " << outcome.exit_code << ", stderr: " << outcome.err;
  EXPECT_GE(elapsed, std::chrono::milliseconds{500});
  EXPECT_LT(elapsed, std::chrono::seconds{30});
}

}  // namespace
}  // namespace deze_tests
