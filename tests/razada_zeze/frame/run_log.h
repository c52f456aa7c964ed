// What the case log shows of a run, so that a developer can repeat it by hand
// and see what came back.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "frame/process.h"
#include "harness/run_context.h"

namespace frame {

// A line to paste into a POSIX shell: cd into the directory the child starts
// in, the environment overrides, then the program and its arguments, each
// quoted where a shell would read it otherwise.
std::string ShellCommandLine(const Command& command,
                             const std::filesystem::path& working_directory);

// Writes the command, its directory and the sandbox home into the case log;
// the line to paste names the copy of a sandbox saved before the log is read.
void LogCommand(harness::RunContext& context, const Command& command);

// Writes the exit code (with the signal that ended the child, if one did),
// whether processes were left behind, and the text form of both streams into
// the case log.
void LogResult(harness::RunContext& context, const RunResult& result);

// Writes the head and tail of what a child wrote before its run was given up
// into the case log.
void LogSeenOutput(harness::RunContext& context, const SeenOutput& seen);

}  // namespace frame
