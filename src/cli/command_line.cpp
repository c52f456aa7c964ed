#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "live/report.h"
#include "platform/platform.h"

namespace deze::cli {
namespace {

constexpr const char* kVersion = "deze 0.1.0";

constexpr const char* kLiveFooter = R"(Data home: ZIV_HOME when set and non-empty, else .ziv in the home directory.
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

// A pulse period is written in decimal digits, leading zeros allowed; the
// parser's own integer reading would take "060" as octal and "0x3c" as hex,
// and clamp what overflows. Leaves the digits without leading zeros for it.
std::string DecimalSeconds(std::string& text) {
  const bool only_digits =
      !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const std::size_t first_significant = std::min(text.find_first_not_of('0'), text.size() - 1);
  const std::string digits = only_digits ? text.substr(first_significant) : "";
  const std::string maximum = std::to_string(live::PulseWaitCommand::kMaximumSeconds);
  if (digits.empty() || digits.size() > maximum.size() ||
      (digits.size() == maximum.size() && digits > maximum)) {
    return "'" + live::Printable(text) + "' is no pulse period: give whole seconds in decimal digits, at most " +
           maximum + " (one day)";
  }
  text = digits;
  return {};
}

// Registers a subcommand of `live` whose arguments are bound to `command`;
// when parsing selects it, `chosen` receives a copy of the filled command.
template <typename Command>
CLI::App* AddSubcommand(CLI::App& live, std::optional<live::LiveCommand>& chosen, Command& command,
                        const std::string& description) {
  CLI::App* subcommand = live.add_subcommand(std::string(Command::kName), description);
  subcommand->callback([&chosen, &command] { chosen = command; });
  return subcommand;
}

// "deze live fork" for the fork subcommand.
std::string FullName(const CLI::App& app) {
  const CLI::App* parent = app.get_parent();
  return parent == nullptr ? app.get_name() : FullName(*parent) + " " + app.get_name();
}

// The innermost (sub)command that the parser entered.
const CLI::App& InnermostParsed(const CLI::App& app) {
  const std::vector<const CLI::App*> selected = app.get_subcommands([](const CLI::App* sub) { return sub->parsed(); });
  return selected.empty() ? app : InnermostParsed(*selected.front());
}

// The first word that no (sub)command on the parsed path took, if any,
// looking from the innermost outwards.
std::optional<std::string> FirstLeftOver(const CLI::App& innermost) {
  for (const CLI::App* app = &innermost; app != nullptr; app = app->get_parent()) {
    const std::vector<std::string> remaining = app->remaining();
    if (!remaining.empty()) return remaining.front();
  }
  return std::nullopt;
}

std::string DescribeParseError(const CLI::App& innermost, const CLI::ParseError& error) {
  // A refused value names itself; "--" before it is no left-over word.
  if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) return error.what();
  const std::optional<std::string> left_over = FirstLeftOver(innermost);
  const bool is_group = !innermost.get_subcommands({}).empty();
  if (left_over && is_group && !left_over->starts_with("-")) {
    return "unrecognized subcommand '" + live::Printable(*left_over) + "'";
  }
  if (left_over) return "unexpected argument '" + live::Printable(*left_over) + "'";
  return error.what();
}

ExitStatus ReportUsageError(const CLI::App& innermost, const CLI::ParseError& error) {
  const std::string name = FullName(innermost);
  platform::WriteToStderr(name + ": " + DescribeParseError(innermost, error) + "\n" +
                          CLI::Formatter().make_usage(&innermost, name) + "Run '" + name +
                          " --help' for more information.\n");
  return ExitStatus::kUsageError;
}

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

std::variant<live::LiveCommand, ExitStatus> ParseCommandLine(int argc, const char* const* argv) {
  CLI::App app{"Tools for agents that live beside a repository.", "deze"};
  app.set_version_flag("--version", kVersion);
  app.require_subcommand(1);

  CLI::App* live = app.add_subcommand("live", "Manage live agents and the tracked contexts of psyche agents.");
  live->require_subcommand(1);
  live->set_version_flag("--version", kVersion);

  std::optional<live::LiveCommand> chosen;

  live::ListCommand list;
  AddSubcommand(*live, chosen, list, "List the live agents, one id per line.");

  live::ListPsychesCommand list_psyches;
  AddSubcommand(*live, chosen, list_psyches, "List the psyche agents (those with a tracked context), one id per line.");

  live::ClearPsycheCommand clear_psyche;
  AddSubcommand(*live, chosen, clear_psyche, "Remove the tracked context of a psyche agent.")
      ->add_option("id", clear_psyche.id, "Psyche agent id")
      ->required();

  live::PsycheDownloadCommand psyche_download;
  AddSubcommand(*live, chosen, psyche_download, "Print the tracked context of a psyche agent, unchanged.")
      ->add_option("id", psyche_download.id, "Psyche agent id")
      ->required();

  live::ContextSaveCommand context_save;
  CLI::App* save = AddSubcommand(*live, chosen, context_save,
                                 "Save a summary as the tracked context of a psyche agent, replacing any before. "
                                 "Put -- before a summary that starts with '-'.");
  save->add_option("id", context_save.id, "Psyche agent id")->required();
  save->add_option("summary", context_save.summary, "The text to keep")->required();

  live::ForkCommand fork;
  CLI::App* fork_app = AddSubcommand(*live, chosen, fork,
                                     "Start a new psyche agent from a copy of another's tracked context. "
                                     "An existing context of the new id is never overwritten.");
  fork_app->add_option("src", fork.source_id, "Id of the psyche agent to copy")->required();
  fork_app->add_option("new", fork.new_id, "Id of the new psyche agent")->required();

  live::PulseWaitCommand pulse_wait;
  AddSubcommand(*live, chosen, pulse_wait, "Wait one pulse period (at least 60 seconds, at most a day), then exit.")
      ->add_option("seconds", pulse_wait.seconds, "The period in whole seconds, in decimal digits")
      ->required()
      ->transform(CLI::Validator(DecimalSeconds, "SECONDS"));

  live::PickSpecCommand pick_spec;
  AddSubcommand(*live, chosen, pick_spec,
                "Print, as one JSON document, how the agent to work with in this directory is picked.")
      ->add_option("--resolve", pick_spec.resolve_id, "Answer for this agent id only");

  // Set last: subcommands added earlier would inherit it.
  live->footer(kLiveFooter);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForVersion&) {
    return PrintToStdout(std::string(kVersion) + "\n");
  } catch (const CLI::Success&) {
    const CLI::App& innermost = InnermostParsed(app);
    const CLI::App* parent = innermost.get_parent();
    return PrintToStdout(innermost.help(parent == nullptr ? "" : FullName(*parent)));
  } catch (const CLI::ParseError& error) {
    return ReportUsageError(InnermostParsed(app), error);
  }
  return *chosen;
}

}  // namespace deze::cli
