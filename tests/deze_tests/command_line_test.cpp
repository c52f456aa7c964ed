// What the command line accepts and refuses: usage errors, help, version,
// and the pulse period.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "cli/command_line.h"
#include "cli/command_tree.h"
#include "deze_runner.h"

namespace deze_tests {
namespace {

const std::vector<std::string> kSubcommands = {
    "list",         "list-psyches", "clear-psyche", "psyche-download",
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
      // A subcommand takes no sibling after it, nor itself again.
      {{"live", "list", "fork"}, "unexpected argument 'fork'", "Usage: deze live list"},
      {{"live", "list", "list"}, "unexpected argument 'list'", "Usage: deze live list"},
      {{"live", "fork", "a", "b", "list"}, "unexpected argument 'list'", "Usage: deze live fork"},
      {{"live", "live", "list"}, "unexpected argument 'live'", "Usage: deze live list"},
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

// The Windows forms of the options, "/name" and "/name:value", parsed here
// as the Windows build parses every command line; elsewhere they are words.
TEST(CommandLine, WindowsOptionFormsAreTheOptionsThere) {
  using deze::cli::OptionForms;
  using Request = deze::cli::ParsedCommandLine::Request;
  const auto parse = [](std::vector<const char*> words, OptionForms forms) {
    words.insert(words.begin(), "deze");
    return deze::cli::ParseCommandTree(deze::cli::DezeCommandTree(), static_cast<int>(words.size()),
                                       words.data(), forms);
  };
  constexpr OptionForms kWindows = OptionForms::kPosixAndWindows;
  EXPECT_EQ(parse({"live", "list", "/h"}, kWindows).request, Request::kHelp);
  EXPECT_EQ(parse({"live", "list", "/help"}, kWindows).request, Request::kHelp);
  EXPECT_EQ(parse({"live", "/version"}, kWindows).request, Request::kVersion);
  const deze::cli::ParsedCommandLine resolved =
      parse({"live", "pick-spec", "/resolve:a:b"}, kWindows);
  EXPECT_EQ(resolved.request, Request::kRun) << resolved.error;
  EXPECT_EQ(resolved.option_value, "a:b");
  EXPECT_EQ(parse({"live", "list", "/x"}, kWindows).error, "unexpected argument '/x'");
  const deze::cli::ParsedCommandLine posix = parse({"live", "list", "/h"}, OptionForms::kPosix);
  EXPECT_EQ(posix.request, Request::kUsageError);
  EXPECT_EQ(posix.error, "unexpected argument '/h'");
}

// A name too long to sit inside its string is suggested like any other;
// the distance reads no letter before a name's first (the sanitized build
// sees such a read, which only a name kept on the heap makes visible).
TEST(CommandLine, ALongNameIsSuggestedToo) {
  using deze::cli::CommandEntry;
  static constexpr CommandEntry kLeaves[] = {
      {.name = "a-long-subcommand-name", .description = "A."}, {.name = "b", .description = "B."}};
  static constexpr CommandEntry kRoot = {
      .name = "tool", .description = "T.", .subcommands = kLeaves};
  const char* const words[] = {"tool", "a-long-subcommand-nmae"};
  const deze::cli::ParsedCommandLine parsed = deze::cli::ParseCommandTree(kRoot, 2, words);
  EXPECT_EQ(parsed.request, deze::cli::ParsedCommandLine::Request::kUsageError);
  EXPECT_EQ(parsed.suggestion, "a-long-subcommand-name");
}

// The first lines of a refused command line: the message the scripts see,
// then a suggestion only where a name is close to the word typed, then the
// usage.
TEST(CommandLine, AMistypedNameGetsASuggestionFromTheCommandThatReadIt) {
  struct Row {
    std::vector<std::string> args;
    std::string expected_start;
  };
  const std::vector<Row> rows = {
      {{"live", "forkk", "a", "b"},
       "deze live: unrecognized subcommand 'forkk'\ndeze live: did you mean 'fork'?\nUsage: deze "
       "live [OPTIONS]"},
      {{"live", "lsit"},
       "deze live: unrecognized subcommand 'lsit'\ndeze live: did you mean 'list'?\n"},
      {{"lvie", "list"}, "deze: unrecognized subcommand 'lvie'\ndeze: did you mean 'live'?\n"},
      {{"live", "pick-spec", "--resolv", "x"},
       "deze live pick-spec: unexpected argument '--resolv'\ndeze live pick-spec: did you mean "
       "'--resolve'?\n"},
      {{"live", "pick-spec", "--resolv=x"},
       "deze live pick-spec: unexpected argument '--resolv=x'\ndeze live pick-spec: did you mean "
       "'--resolve'?\n"},
      {{"live", "--versoin"},
       "deze live: unexpected argument '--versoin'\ndeze live: did you mean '--version'?\n"},
      // Two edits are close enough to a name of six letters.
      {{"live", "--he"},
       "deze live: unexpected argument '--he'\ndeze live: did you mean '--help'?\n"},
      // Nothing close: no suggestion.
      {{"live", "foobar"},
       "deze live: unrecognized subcommand 'foobar'\nUsage: deze live [OPTIONS] SUBCOMMAND\n"},
      {{"live", "ls"},
       "deze live: unrecognized subcommand 'ls'\nUsage: deze live [OPTIONS] SUBCOMMAND\n"},
      // Letters before a name cost an edit each: three are too many.
      {{"live", "xxxlist"},
       "deze live: unrecognized subcommand 'xxxlist'\nUsage: deze live [OPTIONS] SUBCOMMAND\n"},
      // Three are too many for a long name too.
      {{"live", "xxxpick-spec"},
       "deze live: unrecognized subcommand 'xxxpick-spec'\nUsage: deze live [OPTIONS] "
       "SUBCOMMAND\n"},
      // A swap of neighbours is one edit, not none: with one more, too far.
      {{"live", "lsitt"},
       "deze live: unrecognized subcommand 'lsitt'\nUsage: deze live [OPTIONS] SUBCOMMAND\n"},
      // Words left over at several levels: the innermost command's is named.
      {{"-x", "live", "-y"},
       "deze live: unexpected argument '-y'\nUsage: deze live [OPTIONS] SUBCOMMAND\n"},
      {{"-x", "live", "list", "-y"},
       "deze live list: unexpected argument '-y'\nUsage: deze live list [OPTIONS]\n"},
      {{"live", "list", "extra"},
       "deze live list: unexpected argument 'extra'\nUsage: deze live list [OPTIONS]\n"},
      // Looked for among the options of the command that kept the word.
      {{"live", "--versoin", "list"},
       "deze live list: unexpected argument '--versoin'\ndeze live list: did you mean "
       "'--version'?\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    Sandbox sandbox;
    const Outcome outcome = sandbox.Run(row.args);
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_TRUE(outcome.err.starts_with(row.expected_start)) << outcome.err;
  }
}

// A dash, '!', a space or a line feed after an option's dashes, or a digit
// after one dash, makes a word like any other, here an id.
TEST(CommandLine, WordsThatAreNoOptionsArePositionals) {
  for (const char* word : {"---x", "--!x", "-- x", "--\nx", "-!x", "- x", "-\nx", "-0", "-9"}) {
    SCOPED_TRACE(testing::PrintToString(word));
    Sandbox sandbox;
    const Outcome outcome = sandbox.Run({"live", "clear-psyche", word});
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_TRUE(outcome.err.starts_with("deze live clear-psyche: invalid psyche id '"))
        << outcome.err;
  }
}

TEST(CommandLine, HelpOnEveryLevelGoesToStdoutAndSucceeds) {
  std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
      {{"--help"}, "Usage: deze"}, {{"live", "--help"}, "Usage: deze live"}};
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
  EXPECT_NE(outcome.out.find("A live agent is one whose session has a marker file live/<id>"),
            std::string::npos)
      << outcome.out;
}

TEST(CommandLine, LiveHelpStatesTheBoundaryRule) {
  Sandbox sandbox;
  const Outcome outcome = sandbox.Run({"live", "--help"});
  for (const char* rule :
       {"The data home is a boundary. It may itself be a symbolic link, but below it",
        "deze follows no link", "reads only regular files"}) {
    EXPECT_NE(outcome.out.find(rule), std::string::npos) << rule << " in " << outcome.out;
  }
}

TEST(CommandLine, VersionOnBothLevels) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"live", "--version"}}) {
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

// The rules for "--", "++", attached letters, flag values and repeated
// options, word for word: scripts rely on every answer staying the same.
TEST(CommandLine, CornerCasesAnswerAsAlways) {
  struct Row {
    std::vector<std::string> args;
    int exit_code;
    std::string out_start;  // what stdout starts with
    std::string err_start;  // what stderr starts with
  };
  const std::vector<Row> rows = {
      // "--" in a subcommand that takes no more words hands the rest back.
      {{"live", "list", "--", "-h"},
       0,
       "List the live agents, one id per line.\nUsage: deze live list [OPTIONS]\n",
       ""},
      {{"live", "list", "--"}, 0, "", "No live agents.\n"},
      {{"live", "--", "list"},
       2,
       "",
       "deze live: unrecognized subcommand 'list'\nUsage: deze live [OPTIONS] SUBCOMMAND\n"},
      {{"--", "live", "list"},
       2,
       "",
       "deze live list: unexpected argument '--'\nUsage: deze live list [OPTIONS]\n"},
      {{"live", "pulse-wait", "--", "5", "6"},
       2,
       "",
       "deze live pulse-wait: unexpected argument '--'\n"},
      {{"live", "fork", "-a", "--", "-b"}, 2, "", "deze live fork: unexpected argument '-a'\n"},
      {{"live", "++", "list"}, 2, "", "deze live: unrecognized subcommand 'list'\n"},
      {{"live", "list", "++"}, 0, "", "No live agents.\n"},
      // A word left over at an outer level is named with the innermost usage.
      {{"-x", "live"},
       2,
       "",
       "deze live: unexpected argument '-x'\nUsage: deze live [OPTIONS] SUBCOMMAND\n"},
      // Help wins over left-over words, not over refused values.
      {{"live", "list", "-hx"}, 0, "List the live agents", ""},
      {{"live", "list", "extra", "--help"}, 0, "List the live agents", ""},
      {{"--help=no"},
       0,
       "Tools for agents that live beside a repository.\nUsage: deze [OPTIONS] SUBCOMMAND\n",
       ""},
      {{"live", "pulse-wait", "soon", "--help"},
       2,
       "",
       "deze live pulse-wait: seconds: 'soon' is no pulse period"},
      // The version flag takes no value: with one it is a word no command
      // takes, and the version is not printed.
      {{"live", "--version", "list", "extra"}, 0, "deze 0.1.0\n", ""},
      {{"live", "--version=yes", "list"},
       2,
       "",
       "deze live list: unexpected argument '--version=yes'\ndeze live list: did you mean "
       "'--version'?\n"},
      {{"--version=true", "live", "list"},
       2,
       "",
       "deze live list: unexpected argument '--version=true'\n"},
      {{"--version=no"}, 2, "", "deze: unexpected argument '--version=no'\ndeze: did you mean"},
      // A word echoed in a usage error cannot steer the terminal.
      {{"live", "--version=\x1b]0;x\a\x1b[31mRED", "list"},
       2,
       "",
       "deze live list: unexpected argument '--version=\\x1b]0;x\\x07\\x1b[31mRED'\n"},
      // An option's value is the next word, whatever it looks like, or after "=".
      {{"live", "pick-spec", "--resolve", "--help"},
       0,
       "{\"kind\":\"resolve\",\"id\":\"--help\",",
       ""},
      {{"live", "pick-spec", "--resolve="},
       2,
       "",
       "deze live pick-spec: --resolve: 1 required TEXT missing\n"},
      {{"live", "pick-spec", "--resolve=a", "--resolve", "b"},
       2,
       "",
       "deze live pick-spec: --resolve: At Most 1 required but received 2\n"},
      // A dash and a digit make a word, not an option.
      {{"live", "clear-psyche", "-5"}, 1, "", "deze live clear-psyche: invalid psyche id '-5'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    Sandbox sandbox;
    const Outcome outcome = sandbox.Run(row.args);
    EXPECT_EQ(outcome.exit_code, row.exit_code);
    EXPECT_TRUE(outcome.out.starts_with(row.out_start)) << outcome.out;
    EXPECT_TRUE(outcome.err.starts_with(row.err_start)) << outcome.err;
    if (row.out_start.empty()) {
      EXPECT_EQ(outcome.out, "");
    }
    if (row.err_start.empty()) {
      EXPECT_EQ(outcome.err, "");
    }
  }
}

// The help's layout, a description too long for its column included.
TEST(CommandLine, HelpTextsAreLaidOutInColumns) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
      {{"--help"},
       "Tools for agents that live beside a repository.\n"
       "Usage: deze [OPTIONS] SUBCOMMAND\n"
       "\n"
       "Options:\n"
       "  -h,--help                   Print this help message and exit\n"
       "  --version                   Display program version information and exit\n"
       "\n"
       "Subcommands:\n"
       "  live                        Manage live agents and the tracked contexts of psyche "
       "agents.\n"
       "\n"},
      {{"live", "pulse-wait", "-h"},
       "Wait one pulse period (at least 60 seconds, at most a day), then exit.\n"
       "Usage: deze live pulse-wait [OPTIONS] seconds\n"
       "\n"
       "Positionals:\n"
       "  seconds INT:SECONDS REQUIRED\n"
       "                              The period in whole seconds, in decimal digits\n"
       "\n"
       "Options:\n"
       "  -h,--help                   Print this help message and exit\n"
       "\n"},
      {{"live", "pick-spec", "--help"},
       "Print, as one JSON document, how the agent to work with in this directory is picked.\n"
       "Usage: deze live pick-spec [OPTIONS]\n"
       "\n"
       "Options:\n"
       "  -h,--help                   Print this help message and exit\n"
       "  --resolve TEXT              Answer for this agent id only\n"
       "\n"},
  };
  for (const auto& [args, help] : rows) {
    SCOPED_TRACE(testing::PrintToString(args));
    Sandbox sandbox;
    EXPECT_EQ(sandbox.Run(args).out, help);
  }
}

TEST(PulseWait, PeriodsBelowAMinuteAreRefusedBeforeAnyWait) {
  for (const auto& [seconds, got] :
       std::vector<std::pair<std::string, std::string>>{{"10", "10"},
                                                        {"59", "59"},
                                                        {"0", "0"},
                                                        {"059", "59"},
                                                        {"00000000000000000000010", "10"}}) {
    SCOPED_TRACE(seconds);
    Sandbox sandbox;
    Invocation invocation = sandbox.Prepare({"live", "pulse-wait", "--", seconds});
    invocation.interrupt_after = std::chrono::seconds{30};  // only if it wrongly starts waiting
    const Outcome outcome = RunDeze(invocation);
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_NE(outcome.err.find("Minimum pulse period is 60 seconds (got " + got + ")"),
              std::string::npos)
        << outcome.err;
  }
}

// Only decimal digits make a period, and at most a day of them; anything
// else gets one message, the same with or without "--".
TEST(PulseWait, AnythingButDecimalSecondsUpToADayIsAUsageError) {
  const std::vector<std::string> periods = {"0x3c",
                                            "99999999999999999999",
                                            "18446744073709551676",
                                            "86401",
                                            "",
                                            "60 ",
                                            " 60",
                                            "+60",
                                            "-5",
                                            "6e1",
                                            "60s",
                                            "\xd9\xa6\xd9\xa0" /* Arabic-Indic 60 */};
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
      EXPECT_NE(outcome.err.find(
                    "is no pulse period: give whole seconds in decimal digits, at most 86400"),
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
    EXPECT_EQ(outcome.signal, SIGINT)
        << "exit code " << outcome.exit_code << ", stderr: " << outcome.err;
  }
}

TEST(PulseWait, AValidPeriodWaitsUntilInterrupted) {
  Sandbox sandbox;
  Invocation invocation = sandbox.Prepare({"live", "pulse-wait", "60"});
  invocation.interrupt_after = std::chrono::milliseconds{500};
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = RunDeze(invocation);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome.signal, SIGINT)
      << "exit code " << outcome.exit_code << ", stderr: " << outcome.err;
  EXPECT_GE(elapsed, std::chrono::milliseconds{500});
  EXPECT_LT(elapsed, std::chrono::seconds{30});
}

}  // namespace
}  // namespace deze_tests
