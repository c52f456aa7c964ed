#include "harness/run_main.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "harness/child_processes.h"
#include "harness/exit_status.h"
#include "harness/interrupt.h"
#include "harness/marker_files.h"
#include "harness/options.h"
#include "harness/report_output.h"
#include "harness/runner_environment.h"
#include "harness/selection.h"
#include "harness/shell_word.h"
#include "harness/suite_run.h"

namespace harness {
namespace {

std::filesystem::path ProgramPath(int argc, const char* const* argv) {
  if (argc < 1 || argv[0] == nullptr || *argv[0] == '\0') return "razada_zeze";
  return argv[0];
}

void WriteError(std::string_view text) {
  std::fprintf(stderr, "error: %.*s\n", static_cast<int>(text.size()), text.data());
}

// Ends a run whose report did not get out completely with a failure.
int Finish(const ReportOutput& out, int status) {
  if (!out.failed()) return status;
  WriteError("could not write the report: " + out.ErrorDescription());
  return kExitFailed;
}

int ListCases(const Selection& selection, ReportOutput& out) {
  for (const TestCase* test_case : selection.cases) {
    out.Write(std::string(test_case->name) + ": test\n");
  }
  out.Flush();
  return kExitPassed;
}

NameRules NameRulesFor(const Options& options, const RunnerEnvironment& environment) {
  return {options.filters, options.skips, options.exact, environment.name_filter};
}

// Colour for people only: never in JSON. An explicit --color wins; with auto,
// NO_COLOR turns it off, CLICOLOR_FORCE on, else a terminal decides.
bool UsesColor(const Options& options, const ReportOutput& out) {
  if (options.format == OutputFormat::kJson || options.color == ColorChoice::kNever) return false;
  if (options.color == ColorChoice::kAlways) return true;
  if (ProcessEnvironment("NO_COLOR")) return false;
  if (std::optional<std::string> force = ProcessEnvironment("CLICOLOR_FORCE")) return *force != "0";
  return out.IsTerminal();
}

// "NAME=VALUE ... PROGRAM" for the variables that are set, the program as
// it was invoked.
std::string RerunCommand(int argc, const char* const* argv,
                         std::span<const std::string_view> rerun_variables) {
  std::string command;
  for (std::string_view name : rerun_variables) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value != nullptr) command += std::string(name) + "=" + ShellWord(value) + " ";
  }
  return command + ShellWord(argc >= 1 && argv[0] != nullptr ? argv[0] : "razada_zeze");
}

RunSettings RunSettingsFor(const Options& options, const RunnerEnvironment& environment,
                           const std::filesystem::path& program, const ReportOutput& out) {
  RunSettings settings;
  settings.style = {options.format,          options.nocapture, options.report_time,
                    UsesColor(options, out), out.IsTerminal(),  {}};
  settings.case_settings = {std::chrono::seconds(options.timeout_seconds), options.bless,
                            options.max_output_bytes};
  settings.ignored = options.ignored;
  settings.test_threads = options.test_threads;
  settings.suite_name = program.stem().string();
  if (options.junit_file) settings.junit_files.push_back(*options.junit_file);
  if (environment.junit_file && environment.junit_file != options.junit_file) {
    settings.junit_files.push_back(*environment.junit_file);
  }
  return settings;
}

}  // namespace

int RunMain(std::span<const TestCase> cases, int argc, const char* const* argv,
            std::span<const std::string_view> rerun_variables) {
  // Before anything else: an interrupt from here on is held until the suite
  // can act on it, and descendants that leave their case are the suite's to end.
  try {
    HoldInterrupts();
  } catch (const std::system_error& error) {
    WriteError(std::string("the run could not start: ") + error.what());
    return kExitFailed;
  }
  AdoptOrphanedDescendants();
  const std::filesystem::path program = ProgramPath(argc, argv);
  std::vector<std::string_view> args;
  for (int index = 1; index < argc; ++index) args.emplace_back(argv[index]);

  Options options;
  RunnerEnvironment environment;
  std::optional<Shard> shard;
  try {
    options = ParseCommandLine(args);
    environment = ReadRunnerEnvironment(ProcessEnvironment);
    shard = options.shard ? options.shard : EnvironmentShard(ProcessEnvironment);
    if (options.bless && shard) {
      throw UsageError("--bless cannot be given while the runner's variables shard the suite");
    }
  } catch (const UsageError& error) {
    WriteError(std::string(error.what()) + "\nRun '" + program.filename().string() +
               " --help' for the options.");
    return kExitUsage;
  }
  ReportOutput out(stdout);
  if (options.help) {
    out.Write(UsageText(program.filename().string()));
    out.Flush();
    return Finish(out, kExitPassed);
  }
  std::optional<PrematureExitMarker> premature_exit_marker;
  try {
    if (environment.shard_status_file) TouchFile(*environment.shard_status_file);
    if (environment.premature_exit_file) {
      premature_exit_marker.emplace(*environment.premature_exit_file);
    }
  } catch (const std::runtime_error& error) {
    WriteError(error.what());
    return kExitUsage;
  }

  const Selection selection =
      SelectCases(cases, NameRulesFor(options, environment), options.ignored, shard);
  if (options.list) return Finish(out, ListCases(selection, out));
  try {
    RunSettings settings = RunSettingsFor(options, environment, program, out);
    settings.style.rerun_command = RerunCommand(argc, argv, rerun_variables);
    return Finish(out, RunSelectedCases(selection, settings, out));
  } catch (const std::exception& error) {
    // Only the harness itself throws here (a thread that cannot start, memory
    // that runs out): the cases' own exceptions are results.
    out.Flush();
    WriteError(std::string("the run could not go on: ") + error.what());
    return kExitFailed;
  }
}

}  // namespace harness
