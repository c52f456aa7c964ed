// The command line of `deze`: turns argv into one `live` subcommand, or
// answers --help, --version and usage errors itself.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "cli/command_tree.h"

#include "exit_status.h"
#include "live/live_command.h"

namespace deze::cli {

// What --version prints; the number is the project's, set where it is built.
inline constexpr std::string_view kVersionText = "deze " DEZE_VERSION;

// The parsed subcommand, or the status to exit with when parsing already
// ended the run: help or version printed (kSuccess), the command line refused
// with a message naming the offending word and the usage (kUsageError), or
// the help could not be written (kFailure).
std::variant<live::LiveCommand, ExitStatus> ParseCommandLine(int argc, const char* const* argv);

// The words of a subcommand the parser accepted to run, as the command that
// carries them out. Throws std::logic_error for a subcommand of the table
// that no command carries out: a fault of this program.
live::LiveCommand MakeCommand(const ParsedCommandLine& parsed);

// The commands of `deze`, the root first.
const CommandEntry& DezeCommandTree();

// What a refused command line writes to standard error: the message, the
// usage and a pointer to the help. Every word the person typed in it is
// escaped, so it cannot steer a terminal.
std::string UsageErrorText(const ParsedCommandLine& parsed);

}  // namespace deze::cli
