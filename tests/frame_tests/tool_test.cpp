// The tool path, the base command, and RunTool with what it logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>

#include "base/shell_word.h"
#include "frame/run_log.h"
#include "frame/sandbox_home.h"
#include "frame/tool.h"
#include "harness/run_context.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using frame_tests::ScopedEnv;
using frame_tests::ValuesWithPrefix;

// The variable is set anew for each row, so ToolPath has to read it at every call: a result kept
// from the first call, made while it was unset, would fail the first row.
TEST(ToolPath, FromDezeBinaryWhateverItsBytesElseTheBuiltDefault) {
  std::string built_default;
  {
    ScopedEnv unset("DEZE_BINARY", nullptr);
    built_default = frame::ToolPath();
  }
  EXPECT_EQ(built_default, FRAME_TESTS_DEFAULT_TOOL_PATH);

  struct Row {
    const char* value;
    std::string tool_path;
  };
  const Row rows[] = {
      {"/opt/deze", "/opt/deze"},
      {R"(C:\tools\deze.exe)", R"(C:\tools\deze.exe)"},  // no separator conversion
      {" spaced ", " spaced "},                          // no trimming
      {"", ""},                                          // empty is taken too
      {"/opt/caf\xC3\xA9/deze", "/opt/caf\xC3\xA9/deze"},
      {"/opt/\xFF/deze", "/opt/\xFF/deze"},  // not UTF-8, and still the path
  };
  for (const Row& row : rows) {
    ScopedEnv tool("DEZE_BINARY", row.value);
    EXPECT_EQ(frame::ToolPath(), row.tool_path) << row.value;
  }
}

TEST(BaseCommand, RunsLiveWithTheSandboxAsHome) {
  ScopedEnv tool("DEZE_BINARY", "/opt/deze");
  frame::Command command = frame::BaseCommand("/tmp/.tmpAbC123");
  EXPECT_EQ(command.program, "/opt/deze");
  EXPECT_EQ(command.args, std::vector<std::string>{"live"});
  // Compared as a vector, so the order counts and a fourth variable would fail. ZIV_HOME points
  // below the sandbox, not at it.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"HOME", "/tmp/.tmpAbC123"},
      {"USERPROFILE", "/tmp/.tmpAbC123"},
      {"ZIV_HOME", "/tmp/.tmpAbC123/.ziv"}};
  EXPECT_EQ(command.env_overrides, expected);
  EXPECT_FALSE(command.working_directory.has_value());
}

// RunTool on the probe standing in for the tool, inside a case log.
struct LoggedRun {
  frame::RunResult result;
  std::string log;
  std::string failure;
  bool left_processes_behind = false;  // as noted for the reports
};

// BaseCommand reads DEZE_BINARY when it is called, so a test needs its ScopedEnv in place before
// calling this. The run gets a RunContext of its own, so the log and facts returned are those of
// this one run.
LoggedRun RunProbeAsTool(const fs::path& home, std::vector<std::string> args,
                         std::optional<std::string> working_directory = std::nullopt,
                         harness::CaseSettings settings = {}) {
  frame::Command command = frame::BaseCommand(home);
  command.args.insert(command.args.end(), args.begin(), args.end());
  command.working_directory = std::move(working_directory);
  harness::RunContext context(settings);
  LoggedRun run;
  // When RunTool fails, the assignment in the lambda never happens and `result` keeps its default.
  // The facts and the log are taken afterwards in either case, so a test can read what was logged
  // before the failure.
  run.failure = frame_tests::FailureMessage(
      [&] { run.result = frame::RunTool(context, command, "could not run deze live"); });
  const std::vector<harness::CaseFact> facts = context.TakeFacts();
  run.left_processes_behind =
      std::any_of(facts.begin(), facts.end(), [](const harness::CaseFact& fact) {
        return fact.note == "left processes behind" &&
               fact.json_member == "left_processes_behind" &&
               fact.property_name == "left_processes_behind" && fact.property_value == "true";
      });
  run.log = context.TakeLog();
  return run;
}

TEST(RunTool, LogsEverythingNeededToRepeatTheRunAndWhatCameBack) {
  harness::RunContext context({});  // the sandbox's own case
  ScopedEnv tool("DEZE_BINARY", frame_tests::ProbePath().c_str());
  frame::SandboxHome home = frame::SandboxHome::Create(context);
  // An exit code other than 0 is a result, not a failure: the run ends with 2 and `failure` still
  // says there was none.
  LoggedRun run = RunProbeAsTool(home.path(), {"it's", "--err=3", "--exit=2"});
  EXPECT_EQ(run.failure, "<no failure>");
  EXPECT_EQ(run.result.exit_code, 2);

  const std::string sandbox = home.path().string();
  using base::ShellWord;
  // Unescaped, the expected text ends in 'it'\''s': a shell closes the quote, takes \' as a
  // literal apostrophe and opens a new quote, which joins to it's. The command names no directory,
  // so the current one is logged.
  EXPECT_NE(run.log.find("run: cd " + ShellWord(fs::current_path().string()) +
                         " && HOME=" + ShellWord(sandbox) + " USERPROFILE=" + ShellWord(sandbox) +
                         " ZIV_HOME=" + ShellWord(sandbox + "/.ziv") + " " +
                         ShellWord(frame_tests::ProbePath()) + " live 'it'\\''s'"),
            std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("working directory: " + fs::current_path().string()), std::string::npos);
  EXPECT_NE(run.log.find("sandbox home: " + sandbox + " (removed when the case ends)"),
            std::string::npos);
  // The line break matters: without it the text would also match a longer code such as 20, or a
  // line that goes on to name a signal.
  EXPECT_NE(run.log.find("exit code: 2\n"), std::string::npos);
  EXPECT_NE(run.log.find("stderr (3 bytes):\n"), std::string::npos);
}

TEST(RunTool, LoggedCommandLineRepeatsTheRunInAShell) {
  harness::RunContext context({});  // the sandbox's own case
  ScopedEnv tool("DEZE_BINARY", frame_tests::ProbePath().c_str());
  frame::SandboxHome home = frame::SandboxHome::Create(context);
  const fs::path repo = home.path() / "repo";
  fs::create_directory(repo);
  // The first three arguments would change if the shell split or expanded them: `a b` into two
  // words, `$HOME` into a path. The last three make the probe print its arguments, directory and
  // environment, which the comparisons below read.
  LoggedRun direct = RunProbeAsTool(
      home.path(), {"a b", "$HOME", "it's", "--argv", "--cwd", "--env"}, repo.string());
  std::vector<std::string> line = ValuesWithPrefix(direct.log, "run: ");
  ASSERT_EQ(line.size(), 1u);

  // No directory or environment is set on this command, so the directory and the sandbox variables
  // have to come from the `cd` and the assignments in the logged line.
  frame::Command shell;
  shell.program = "/bin/sh";
  shell.args = {"-c", line[0]};
  frame::RunResult pasted = frame::Run(shell, std::chrono::seconds(0));
  EXPECT_EQ(pasted.exit_code, 0);
  EXPECT_EQ(ValuesWithPrefix(pasted.stdout_bytes, "arg:"),
            ValuesWithPrefix(direct.result.stdout_bytes, "arg:"));
  EXPECT_EQ(ValuesWithPrefix(pasted.stdout_bytes, "cwd:"),
            ValuesWithPrefix(direct.result.stdout_bytes, "cwd:"));
  // Only these three are compared, since a shell may add or change variables of its own, such as
  // PWD.
  for (std::string prefix : {"env:HOME=", "env:USERPROFILE=", "env:ZIV_HOME="}) {
    EXPECT_EQ(ValuesWithPrefix(pasted.stdout_bytes, prefix),
              ValuesWithPrefix(direct.result.stdout_bytes, prefix));
  }
}

TEST(RunTool, RunErrorEndsTheCaseWithItsMessage) {
  harness::RunContext context({});  // the sandbox's own case
  frame::SandboxHome home = frame::SandboxHome::Create(context);
  {
    ScopedEnv tool("DEZE_BINARY", "/nonexistent/deze");
    EXPECT_EQ(RunProbeAsTool(home.path(), {}).failure,
              "could not run deze live: No such file or directory");
  }
  {
    // ToolPath takes an empty value as it stands, so this runs an empty program name instead of
    // falling back to the built default.
    ScopedEnv tool("DEZE_BINARY", "");
    EXPECT_EQ(RunProbeAsTool(home.path(), {}).failure,
              "could not run deze live: No such file or directory");
  }
  {
    ScopedEnv tool("DEZE_BINARY", frame_tests::ProbePath().c_str());
    // Here the program exists but `repo` is never created in this sandbox. The message is the same
    // as for a missing program, so it does not tell which of the two was absent.
    EXPECT_EQ(RunProbeAsTool(home.path(), {}, (home.path() / "repo").string()).failure,
              "could not run deze live: No such file or directory");
  }
}

TEST(RunTool, TimeBoundComesFromTheRunContext) {
  harness::RunContext context({});  // the sandbox's own case
  ScopedEnv tool("DEZE_BINARY", frame_tests::ProbePath().c_str());
  frame::SandboxHome home = frame::SandboxHome::Create(context);
  // The bound is set on the context RunProbeAsTool makes; the one above, which the sandbox was
  // created with, keeps its default settings.
  LoggedRun run = RunProbeAsTool(home.path(), {"--sleep=60000"}, std::nullopt,
                                 {.time_bound = std::chrono::seconds(1)});
  EXPECT_EQ(run.failure, "could not run deze live: timed out after 1 s");
  EXPECT_NE(run.log.find("time bound: 1 s"), std::string::npos) << run.log;
}

TEST(RunTool, LogSaysWhenProcessesWereLeftBehind) {
  harness::RunContext context({});  // the sandbox's own case
  ScopedEnv tool("DEZE_BINARY", frame_tests::ProbePath().c_str());
  frame::SandboxHome home = frame::SandboxHome::Create(context);
  LoggedRun run = RunProbeAsTool(home.path(), {"--grandchild=60000"});
  // The finding is checked on both its ways out: the flag in the result and the fact recorded on
  // the context. A run without a grandchild must record no such fact.
  EXPECT_TRUE(run.result.left_processes_behind);
  EXPECT_TRUE(run.left_processes_behind);
  EXPECT_FALSE(RunProbeAsTool(home.path(), {}).left_processes_behind);
  EXPECT_NE(run.log.find("processes it started were still there; they were killed"),
            std::string::npos)
      << run.log;
}

TEST(RunTool, LogNamesTheSignalThatEndedTheTool) {
  harness::RunContext context({});  // the sandbox's own case
  ScopedEnv tool("DEZE_BINARY", frame_tests::ProbePath().c_str());
  frame::SandboxHome home = frame::SandboxHome::Create(context);
  struct Row {
    int signal;
    std::string line;
  };
  for (const Row& row : {Row{SIGKILL, "exit code: -1 (ended by signal 9 (SIGKILL))\n"},
                         Row{SIGTERM, "exit code: -1 (ended by signal 15 (SIGTERM))\n"},
                         Row{SIGINT, "exit code: -1 (ended by signal 2 (SIGINT))\n"}}) {
    LoggedRun run = RunProbeAsTool(home.path(), {"--signal=" + std::to_string(row.signal)});
    EXPECT_EQ(run.result.exit_code, -1);
    EXPECT_NE(run.log.find(row.line), std::string::npos) << run.log;
  }
  // An exit code that happens to be 255 names no signal.
  LoggedRun exited = RunProbeAsTool(home.path(), {"--exit=255"});
  // 255 is what -1 becomes as an eight-bit exit status, so the number alone must not decide. The
  // line break directly after it shows that no signal was added.
  EXPECT_NE(exited.log.find("exit code: 255\n"), std::string::npos) << exited.log;
}

TEST(RunTool, LongStreamsAreCutInTheMiddleOfTheLog) {
  harness::RunContext context({});  // the sandbox's own case
  ScopedEnv tool("DEZE_BINARY", frame_tests::ProbePath().c_str());
  frame::SandboxHome home = frame::SandboxHome::Create(context);
  LoggedRun run = RunProbeAsTool(home.path(), {"--out=100000"});
  EXPECT_EQ(run.result.stdout_bytes.size(), 100000u);  // the result itself is whole
  EXPECT_NE(run.log.find("stdout (100000 bytes):"), std::string::npos);
  EXPECT_NE(run.log.find(" bytes left out ...]"), std::string::npos);
  // Bounds the whole log, command line and headings included, at a fifth of what the tool wrote.
  EXPECT_LT(run.log.size(), 20000u);
}

}  // namespace
