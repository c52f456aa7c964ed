// The case log's account of one run of the tool.
#include "frame/run_log.h"

#include <optional>
#include <string>
#include <system_error>

#include "base/cut_in_middle.h"
#include "base/shell_word.h"
#include "frame/case_frame.h"
#include "frame/text_form.h"
#include "platform/exit_code_meaning.h"

namespace frame {
namespace {

namespace fs = std::filesystem;

// Streams longer than this are cut in the middle in the log.
constexpr std::size_t kStreamLogLimit = 4 * 1024;

fs::path ChildWorkingDirectory(const Command& command) {
  if (command.working_directory) return *command.working_directory;
  std::error_code error;
  fs::path current = fs::current_path(error);
  return error ? fs::path(".") : current;
}

std::string_view HomeOf(const Command& command) {
  for (const auto& [name, value] : command.env_overrides) {
    if (name == "HOME") return value;
  }
  return {};
}

// The command as it runs in the copy of its sandbox: every directory and
// variable that named a place in the sandbox names the same place in the copy.
Command InMovedSandbox(Command command, const MovedPaths& moved) {
  for (auto& [name, value] : command.env_overrides) value = moved(value);
  return command;
}

void LogStream(harness::RunContext& context, std::string_view name, std::string_view bytes) {
  context.Log(std::string(name) + " (" + std::to_string(bytes.size()) + " bytes)" +
              (bytes.empty() ? "" : ":"));
  if (bytes.empty()) return;
  // Cut first: decoding a long stream whole would copy all of it for a log
  // that shows a few KiB.
  std::string text = TextForm(base::CutInMiddle(bytes, kStreamLogLimit));
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    context.Log("  | " + text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::string ShellCommandLine(const Command& command, const fs::path& working_directory) {
  std::string line = "cd " + base::ShellWord(working_directory.string()) + " &&";
  for (const auto& [name, value] : command.env_overrides) {
    line += " " + name + "=" + base::ShellWord(value);
  }
  line += " " + base::ShellWord(command.program);
  for (const std::string& arg : command.args) line += " " + base::ShellWord(arg);
  return line;
}

void LogCommand(harness::RunContext& context, const Command& command) {
  const fs::path directory = ChildWorkingDirectory(command);
  // Made when the log is taken: a sandbox saved by then is named by its copy.
  const CaseFrame* frame = CaseFrame::Of(context);
  context.LogWhenTaken([command, directory, frame] {
    const MovedPaths none;
    const MovedPaths& moved = frame != nullptr ? frame->moved_paths() : none;
    return "run: " + ShellCommandLine(InMovedSandbox(command, moved), moved(directory.string()));
  });
  context.Log("working directory: " + directory.string() +
              (command.working_directory ? "" : " (the suite's own)"));
  if (std::string_view home = HomeOf(command); !home.empty()) {
    context.Log("sandbox home: " + std::string(home) + " (removed when the case ends)");
  }
  const std::chrono::seconds timeout = context.time_bound();
  context.Log("time bound: " +
              (timeout.count() > 0 ? std::to_string(timeout.count()) + " s" : "none"));
}

void LogResult(harness::RunContext& context, const RunResult& result) {
  std::string exit_line = "exit code: " + std::to_string(result.exit_code);
  if (result.signal) {
    exit_line += " (ended by signal " + std::to_string(result.signal->number) +
                 (result.signal->name.empty() ? "" : " (" + result.signal->name + ")") + ")";
  } else if (const std::optional<std::string> meaning =
                 platform::ExitCodeMeaning(result.exit_code)) {
    exit_line += " (" + *meaning + ")";
  }
  context.Log(exit_line);
  if (result.left_processes_behind) {
    context.Log(
        "the tool exited, but processes it started were still there; they were killed, so "
        "anything they would have written later is not in the streams below");
  }
  LogStream(context, "stderr", result.stderr_bytes);
  LogStream(context, "stdout", result.stdout_bytes);
}

void LogSeenOutput(harness::RunContext& context, const SeenOutput& seen) {
  context.Log("what the tool wrote before its run was given up:");
  LogStream(context, "stderr", seen.stderr_bytes);
  LogStream(context, "stdout", seen.stdout_bytes);
}

}  // namespace frame
