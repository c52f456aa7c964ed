#include "harness/run_main.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "harness/case_list.h"
#include "harness/exit_status.h"
#include "harness/interrupt.h"
#include "harness/junit_file.h"
#include "harness/marker_files.h"
#include "harness/nearest_name.h"
#include "harness/options.h"
#include "harness/report_output.h"
#include "harness/rerun_line.h"
#include "harness/runner_environment.h"
#include "harness/selection.h"
#include "harness/start_order.h"
#include "harness/suite_run.h"
#include "harness/terminal_text.h"
#include "harness/timestamp_text.h"
#include "platform/adopted_processes.h"
#include "platform/host_name.h"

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

int ListCases(const Selection& selection, OutputFormat format, ReportOutput& out) {
  out.Write(CaseList(selection, format));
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

// A line after the one about a filter that selects nothing, naming the case
// it was most likely meant for.
void NoteNearestName(std::span<const TestCase> cases, std::string_view filter, bool exact) {
  if (const std::optional<std::string_view> nearest = NearestName(cases, filter, exact)) {
    std::fprintf(stderr, "note: did you mean %.*s?\n", static_cast<int>(nearest->size()),
                 nearest->data());
  }
}

// One line on standard error for each filter that matches no case at all:
// the run (or the list) goes on, and its exit status stays that of the
// cases it ran.
void NoteUnmatchedFilters(std::span<const TestCase> cases, const NameRules& rules) {
  const std::string how = rules.exact ? "no case is named " : "no case name contains ";
  for (const std::string& filter : UnmatchedPatterns(cases, rules.filters, rules.exact)) {
    std::fprintf(stderr, "note: %s\"%s\": the filter selects nothing\n", how.c_str(),
                 EscapeControls(filter).c_str());
    NoteNearestName(cases, filter, rules.exact);
  }
  if (!rules.runner_filter) return;
  const std::string runner_filter[] = {*rules.runner_filter};
  for (const std::string& filter : UnmatchedPatterns(cases, runner_filter, rules.exact)) {
    std::fprintf(stderr, "note: %s\"%s\": TESTBRIDGE_TEST_ONLY selects nothing\n", how.c_str(),
                 EscapeControls(filter).c_str());
    NoteNearestName(cases, filter, rules.exact);
  }
}

// Whether a run of `selection` has no case to run, and what --no-tests makes
// of that: nothing, a warning, or an error that ends the run.
std::optional<int> NoCaseToRun(const Selection& selection, const Options& options) {
  if (std::any_of(selection.cases.begin(), selection.cases.end(),
                  [&](const TestCase* c) { return RunsCase(*c, options.ignored); })) {
    return std::nullopt;
  }
  switch (options.no_tests) {
    case NoTests::kPass:
      return std::nullopt;
    case NoTests::kWarn:
      std::fprintf(stderr, "warning: no case to run\n");
      return std::nullopt;
    case NoTests::kFail:
      WriteError("no case to run (--no-tests fail)");
      return kExitFailed;
  }
  return std::nullopt;
}

RunPlan RunPlanFor(const Options& options) {
  RunPlan plan;
  plan.iterations = options.repeat;
  if (options.shuffle) plan.seed = options.seed ? *options.seed : RandomSeed();
  plan.stop_at_first_failure = options.fail_fast || options.until_fail;
  plan.retries = options.retries;
  return plan;
}

// The run as its JUnit report names it: started now, here, as this shard.
JunitSuite JunitSuiteFor(const std::filesystem::path& program, const std::optional<Shard>& shard) {
  JunitSuite suite;
  suite.program = program.stem().string();
  suite.name = suite.program;
  if (shard) {
    suite.name +=
        " (shard " + std::to_string(shard->index) + "/" + std::to_string(shard->total) + ")";
  }
  suite.timestamp = UtcTimestamp(std::chrono::system_clock::now());
  suite.hostname = platform::HostName();
  return suite;
}

RunSettings RunSettingsFor(const Options& options, const RunnerEnvironment& environment,
                           const std::filesystem::path& program, const std::optional<Shard>& shard,
                           const ReportOutput& out, Extension* extension) {
  RunSettings settings;
  settings.style.format = options.format;
  settings.style.nocapture = options.nocapture;
  settings.style.report_time = options.report_time;
  settings.style.color = UsesColor(options, out);
  settings.style.escape_controls = out.IsTerminal();
  settings.style.slow_after = std::chrono::seconds(options.slow_after_seconds);
  settings.style.github_annotations = ProcessEnvironment("GITHUB_ACTIONS") == "true";
  settings.style.progress_line = out.IsTerminal();
  settings.case_settings = {.time_bound = std::chrono::seconds(options.timeout_seconds),
                            .max_output = options.max_output_bytes,
                            .extension = extension};
  settings.ignored = options.ignored;
  settings.test_threads = options.test_threads;
  settings.plan = RunPlanFor(options);
  settings.style.iterations = settings.plan.iterations;
  settings.style.seed = settings.plan.seed;
  settings.style.retries = settings.plan.retries;
  settings.junit_suite = JunitSuiteFor(program, shard);
  // Claimed before any case runs: a report that cannot be written is a usage error.
  if (options.junit_file) settings.junit_files.push_back(JunitFile::Create(*options.junit_file));
  // One file named twice is written once (it is this run's, not another's).
  std::error_code error;
  if (environment.junit_file && environment.junit_file != options.junit_file &&
      !(options.junit_file &&
        std::filesystem::equivalent(*environment.junit_file, *options.junit_file, error))) {
    settings.junit_files.push_back(JunitFile::Create(*environment.junit_file));
  }
  return settings;
}

}  // namespace

int RunMain(std::span<const TestCase> cases, int argc, const char* const* argv,
            const Suite& suite) {
  // Before anything else of the run: an interrupt from here on is held until
  // the suite can act on it, and descendants that leave their case are the
  // suite's to end.
  try {
    HoldInterrupts();
  } catch (const std::system_error& error) {
    WriteError(std::string("the run could not start: ") + error.what());
    return kExitFailed;
  }
  platform::AdoptOrphanedDescendants();
  const std::filesystem::path program = ProgramPath(argc, argv);
  std::vector<std::string_view> args;
  for (int index = 1; index < argc; ++index) args.emplace_back(argv[index]);

  const std::vector<SuiteOption> suite_options =
      suite.extension ? suite.extension->Options() : std::vector<SuiteOption>();
  Options options;
  RunnerEnvironment environment;
  std::optional<Shard> shard;
  try {
    options = ParseCommandLine(args, suite_options);
    environment = ReadRunnerEnvironment(ProcessEnvironment);
    shard = options.shard ? options.shard : EnvironmentShard(ProcessEnvironment);
    if (!options.whole_run_options.empty() && shard) {
      throw UsageError(std::string(options.whole_run_options.front()) +
                       " cannot be given while the runner's variables shard the suite");
    }
    if (suite.extension) suite.extension->Configure(ProcessEnvironment);
  } catch (const UsageError& error) {
    WriteError(std::string(error.what()) + "\nRun '" + program.filename().string() +
               " --help' for the options.");
    return kExitUsage;
  }
  ReportOutput out(stdout);
  if (options.help) {
    out.Write(UsageText(program.filename().string(), suite.environment_help, suite_options));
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

  const NameRules name_rules = NameRulesFor(options, environment);
  NoteUnmatchedFilters(cases, name_rules);
  const Selection selection = SelectCases(cases, name_rules, options.ignored, shard);
  if (options.list) return Finish(out, ListCases(selection, options.format, out));
  if (std::optional<int> status = NoCaseToRun(selection, options)) return *status;
  if (suite.extension) {
    for (const std::string& line : suite.extension->Warnings()) {
      std::fprintf(stderr, "warning: %s\n", EscapeControls(line).c_str());
    }
  }
  try {
    RunSettings settings =
        RunSettingsFor(options, environment, program, shard, out, suite.extension);
    settings.style.rerun = MakeRerunCommand(
        suite.rerun_variables, argc >= 1 && argv[0] != nullptr ? argv[0] : "razada_zeze", options,
        settings.plan.seed);
    settings.case_settings.suite_command =
        std::make_shared<const std::string>(settings.style.rerun.prefix);
    return Finish(out, RunSelectedCases(selection, std::move(settings), out));
  } catch (const UsageError& error) {
    WriteError(error.what());
    return kExitUsage;
  } catch (const std::exception& error) {
    // Only the harness itself throws here (a thread that cannot start, memory
    // that runs out): the cases' own exceptions are results.
    out.Flush();
    WriteError(std::string("the run could not go on: ") + error.what());
    return kExitFailed;
  }
}

}  // namespace harness
