// The tool under test and how a case runs it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "frame/process.h"
#include "harness/run_context.h"

namespace frame {

// DEZE_BINARY when set (empty included; on POSIX whatever its bytes), else
// the deze built beside the suite. Read afresh on every call. Throws
// platform::UnrepresentableValue when the platform's value has no form
// here: such a value is never taken for unset, the suite refuses it at start.
std::string ToolPath();

// The deze built beside the suite, which runs when DEZE_BINARY is not set
// (UTF-8).
std::string DefaultToolPath();

// The variables of the tool's environment that BaseCommand points into the
// sandbox home: a process that one of them places there belongs to the case.
inline constexpr std::string_view kHomeVariables[] = {"HOME", "USERPROFILE", "ZIV_HOME"};

// The tool path, first argument "live", and HOME, USERPROFILE and ZIV_HOME
// pointing into the sandbox home.
Command BaseCommand(const std::filesystem::path& sandbox_home);

// Runs the command under the run's time bound and output limit, writes what a
// developer needs to rerun it into the case log, notes the fact for the
// reports when processes were left behind, and returns the result. A run error ends the case with
// "<run_failure_message>: <description>"; the log then shows what the tool
// wrote until its run was given up, when it was.
RunResult RunTool(harness::RunContext& context, const Command& command,
                  std::string_view run_failure_message);

}  // namespace frame
