// The tool path, the base command and running the tool for a case.
#include "frame/tool.h"

#include <chrono>

#include "frame/run_log.h"
#include "frame/suite_folder.h"
#include "frame/teardown_hook.h"
#include "harness/assert.h"
#include "platform/environment.h"

namespace frame {

std::string ToolPath() {
  return platform::EnvironmentValue("DEZE_BINARY").value_or(DefaultToolPath());
}

std::string DefaultToolPath() {
  const std::u8string path =
      FromSuiteFolder(std::filesystem::path(u8"" RZ_DEFAULT_TOOL_PATH)).u8string();
  return std::string(path.begin(), path.end());
}

Command BaseCommand(const std::filesystem::path& sandbox_home) {
  Command command;
  command.program = ToolPath();
  command.args.push_back("live");
  const std::string home = sandbox_home.string();
  command.env_overrides = {
      {"HOME", home},
      {"USERPROFILE", home},
      {"ZIV_HOME", (sandbox_home / ".ziv").string()},
  };
  return command;
}

namespace {

// A case whose tool left processes behind that held its output open passes
// or fails on its checks as before, but the reports mark it.
harness::CaseFact LeftProcessesBehind() {
  return {.note = "left processes behind",
          .json_member = "left_processes_behind",
          .property_name = "left_processes_behind",
          .property_value = "true"};
}

}  // namespace

RunResult RunTool(harness::RunContext& context, const Command& command,
                  std::string_view run_failure_message) {
  LogCommand(context, command);
  RunResult result;
  try {
    result = Run(command, context.time_bound(), context.max_output(), &TeardownHook());
  } catch (const RunError& error) {
    context.Log(std::string("run error: ") + error.what());
    if (const SeenOutput* seen = error.seen()) LogSeenOutput(context, *seen);
    harness::Fail(std::string(run_failure_message) + ": " + error.what(),
                  error.timed_out() ? harness::kTimeoutFailure : harness::kAssertionFailure);
  }
  LogResult(context, result);
  if (result.left_processes_behind) context.Note(LeftProcessesBehind());
  return result;
}

}  // namespace frame
