// What the case log shows of a run, so that a developer can repeat it by hand
// and see what came back.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "frame/process.h"

namespace frame {

// A line to paste into a POSIX shell: cd into the directory the child starts
// in, the environment overrides, then the program and its arguments, each
// quoted where a shell would read it otherwise.
std::string ShellCommandLine(const Command& command,
                             const std::filesystem::path& working_directory);

// Writes the command, its directory and the sandbox home into the case log;
// the line to paste names the copy of a sandbox saved before the log is read.
void LogCommand(const Command& command, std::chrono::seconds timeout);

// Writes the exit code (with the signal that ended the child, if one did),
// whether processes were left behind, and the text form of both streams into
// the case log.
void LogResult(const RunResult& result);

// Writes the head and tail of what a child wrote before its run was given up
// into the case log.
void LogSeenOutput(const SeenOutput& seen);

}  // namespace frame
