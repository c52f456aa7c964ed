/*
 * Turns the process's arguments into one live command to run, or into an exit status when nothing
 * is left to do. Constant tables describe the command tree; the tree parser reads them, and the
 * name of the chosen row then selects which command value is built from the parsed words. Version,
 * help and usage errors are written out here and end in a status. A subcommand therefore has two
 * places that must change together: its table row and its branch in the mapping.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_tree.h"
#include "live/report.h"
#include "platform/platform.h"

namespace deze::cli {
namespace {

// ManualPage starts a new paragraph at each blank line of a footer and escapes backslashes and
// leading dots, so this stays plain text without roff markup.
constexpr std::string_view kLiveFooter =
    R"(Data home: ZIV_HOME when set and non-empty, else .ziv in the home directory.
A psyche agent is one with a tracked context, psyches/tracked/<id>.md in the
data home. A live agent is one whose session has a marker file live/<id> in
the data home: the session creates it when it starts and removes it when it
ends. The agent registry of pick-spec is .claude/LIVE_AGENT_IDS.json in the
working directory; it is only read, and at most 16 MiB of it.

The data home is a boundary. It may itself be a symbolic link, but below it
deze follows no link (on Windows, no reparse point), even one that stays
inside, and reads only regular files: a link, or a FIFO, device or directory
where a file belongs, is refused with exit code 1 and named.

Ids: 1 to 64 ASCII letters, digits, '-', '_' and '.', not starting with '.'
or '-', without "..", and not a reserved device name (CON, NUL, COM0, ...).

Exit codes: 0 done, 1 the command could not do its work, 2 usage error.)";

// A pulse period is written in decimal digits, leading zeros allowed (never
// octal), at most a day. Leaves the digits without leading zeros.
std::string DecimalSeconds(std::string& text) {
  const bool only_digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  // For "007" this is 2, leaving "7"; for "000" nothing significant is found and the last index,
  // 2, keeps one "0". On empty text the subtraction wraps around, which does no harm because the
  // result is used only when there are digits.
  const std::size_t first_significant = std::min(text.find_first_not_of('0'), text.size() - 1);
  const std::string digits = only_digits ? text.substr(first_significant) : "";
  const std::string maximum = std::to_string(live::PulseWaitCommand::kMaximumSeconds);
  // Comparing lengths first, then text of equal length, orders the numbers without converting
  // them, so no input can overflow. With the maximum "86400", "100000" is refused for its length
  // and "90000" by comparison. The lower bound is not tested here.
  if (digits.empty() || digits.size() > maximum.size() ||
      (digits.size() == maximum.size() && digits > maximum)) {
    return "'" + live::Printable(text) +
           "' is no pulse period: give whole seconds in decimal digits, at most " + maximum +
           " (one day)";
  }
  // An accepted word is rewritten in place and the empty return means no complaint; a refused word
  // is left as it was. MakeCommand relies on this, since at most five digits remain for its
  // conversion to a number.
  text = digits;
  return {};
}

constexpr Operand kPsycheId{"id", "TEXT", "Psyche agent id"};
constexpr Operand kPsycheIdOperands[] = {kPsycheId};
// MakeCommand reads positionals by index, so the order of the rows is part of the contract: here
// the id is word 0 and the summary word 1, and for a fork the source comes before the new id.
constexpr Operand kContextSaveOperands[] = {kPsycheId, {"summary", "TEXT", "The text to keep"}};
constexpr Operand kForkOperands[] = {{"src", "TEXT", "Id of the psyche agent to copy"},
                                     {"new", "TEXT", "Id of the new psyche agent"}};
constexpr Operand kPulseWaitOperands[] = {
    {"seconds", "INT:SECONDS", "The period in whole seconds, in decimal digits"}};

// pulse-wait's description below states both bounds in words.
static_assert(live::PulseWaitCommand::kMinimumSeconds == 60 &&
              live::PulseWaitCommand::kMaximumSeconds == 24 * 60 * 60);

// The subcommands of `live`, in the order the help lists them.
constexpr CommandEntry kLiveSubcommands[] = {
    {.name = live::ListCommand::kName, .description = "List the live agents, one id per line."},
    {.name = live::ListPsychesCommand::kName,
     .description = "List the psyche agents (those with a tracked context), one id per line."},
    {.name = live::ClearPsycheCommand::kName,
     .description = "Remove the tracked context of a psyche agent.",
     .positionals = kPsycheIdOperands},
    {.name = live::PsycheDownloadCommand::kName,
     .description = "Print the tracked context of a psyche agent, unchanged.",
     .positionals = kPsycheIdOperands},
    {.name = live::ContextSaveCommand::kName,
     .description =
         "Save a summary as the tracked context of a psyche agent, replacing any before. "
         "Put -- before a summary that starts with '-'.",
     .positionals = kContextSaveOperands},
    {.name = live::ForkCommand::kName,
     .description = "Start a new psyche agent from a copy of another's tracked context. "
                    "An existing context of the new id is never overwritten.",
     .positionals = kForkOperands},
    {.name = live::PulseWaitCommand::kName,
     .description = "Wait one pulse period (at least 60 seconds, at most a day), then exit.",
     .positionals = kPulseWaitOperands,
     .check_positional = DecimalSeconds},
    {.name = live::PickSpecCommand::kName,
     .description =
         "Print, as one JSON document, how the agent to work with in this directory is picked.",
     .value_option = {"resolve", "TEXT", "Answer for this agent id only"}},
};

// An array of one, because a parent holds its subcommands as a range.
constexpr CommandEntry kLive[] = {{
    .name = "live",
    .description = "Manage live agents and the tracked contexts of psyche agents.",
    .version_flag = true,
    .subcommands = kLiveSubcommands,
    .footer = kLiveFooter,
}};

constexpr CommandEntry kDeze = {
    .name = "deze",
    .description = "Tools for agents that live beside a repository.",
    .version_flag = true,
    .subcommands = kLive,
};

ExitStatus ReportUsageError(const ParsedCommandLine& parsed) {
  platform::WriteToStderr(UsageErrorText(parsed));
  return ExitStatus::kUsageError;
}

// A failed write, for example to a full disk, becomes a failure status with the reason on stderr,
// so that help or version text that was not delivered does not count as success.
ExitStatus PrintToStdout(const std::string& text) {
  try {
    platform::WriteToStdout(text);
    return ExitStatus::kSuccess;
  } catch (const platform::IoError& error) {
    platform::WriteToStderr(std::string("deze: ") + error.what() + "\n");
    return ExitStatus::kFailure;
  }
}

}  // namespace

// The tree has static storage, so this reference and the entry pointers in a parsed path stay
// valid for the whole run.
const CommandEntry& DezeCommandTree() { return kDeze; }

// Needs a parse whose request is kRun: the words are indexed without a check, so there must be as
// many as the row's operand table declares.
live::LiveCommand MakeCommand(const ParsedCommandLine& parsed) {
  const std::string_view name = parsed.path.back()->name;
  const std::vector<std::string>& words = parsed.positionals;
  if (name == live::ListCommand::kName) return live::ListCommand{};
  if (name == live::ListPsychesCommand::kName) return live::ListPsychesCommand{};
  if (name == live::ClearPsycheCommand::kName) return live::ClearPsycheCommand{.id = words[0]};
  if (name == live::PsycheDownloadCommand::kName)
    return live::PsycheDownloadCommand{.id = words[0]};
  if (name == live::ContextSaveCommand::kName)
    return live::ContextSaveCommand{.id = words[0], .summary = words[1]};
  if (name == live::ForkCommand::kName)
    return live::ForkCommand{.source_id = words[0], .new_id = words[1]};
  // DecimalSeconds has left at most a day's digits.
  if (name == live::PulseWaitCommand::kName)
    return live::PulseWaitCommand{.seconds = std::stoll(words[0])};
  // Only this row declares a value option, so the parsed option value can only be the one given to
  // "resolve".
  if (name == live::PickSpecCommand::kName)
    return live::PickSpecCommand{.resolve_id = parsed.option_value};
  // The table and this mapping are written side by side; a row without its
  // command is a fault of this program, not of the command line.
  throw std::logic_error("deze: no command carries out the subcommand '" + std::string(name) + "'");
}

// Builds the whole message in order: the error, a suggestion if there is one, the usage and a
// pointer to --help. The error and the suggestion go through Printable because they may repeat
// what the user typed.
std::string UsageErrorText(const ParsedCommandLine& parsed) {
  const std::string name = FullName(parsed.path);
  std::string text = name + ": " + live::Printable(parsed.error) + "\n";
  if (!parsed.suggestion.empty())
    text += name + ": did you mean '" + live::Printable(parsed.suggestion) + "'?\n";
  return text + Usage(parsed.path) + "Run '" + name + " --help' for more information.\n";
}

// A returned status means the output is already written and the caller has only to exit with it; a
// returned command has not been run yet.
std::variant<live::LiveCommand, ExitStatus> ParseCommandLine(int argc, const char* const* argv) {
  const ParsedCommandLine parsed = ParseCommandTree(kDeze, argc, argv);
  switch (parsed.request) {
    case ParsedCommandLine::Request::kVersion:
      return PrintToStdout(std::string(kVersionText) + "\n");
    case ParsedCommandLine::Request::kHelp:
      return PrintToStdout(Help(parsed.path));
    case ParsedCommandLine::Request::kUsageError:
      return ReportUsageError(parsed);
    case ParsedCommandLine::Request::kRun:
      break;
  }
  // Only kRun leaves the switch, as the other three requests return inside it, which meets
  // MakeCommand's precondition.
  return MakeCommand(parsed);
}

}  // namespace deze::cli
