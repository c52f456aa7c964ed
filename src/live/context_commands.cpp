// The subcommands that act on one psyche's tracked context.
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "live/agent_id.h"
#include "live/data_home.h"
#include "live/report.h"
#include "live/subcommands.h"
#include "platform/platform.h"

namespace deze::live {
namespace {

// The id, or nullopt after telling the user why `text` is none.
std::optional<AgentId> ValidIdOrReport(std::string_view subcommand, const std::string& text) {
  ParsedAgentId parsed = AgentId::Parse(text);
  if (const auto* invalid = std::get_if<InvalidAgentId>(&parsed)) {
    // The refused text may hold anything, control characters included, so it is shown only through
    // Printable.
    Report(subcommand, "invalid psyche id '" + Printable(text) + "': " + invalid->reason);
    return std::nullopt;
  }
  return std::get<AgentId>(std::move(parsed));
}

// Fork names which of its two ids is wrong with a marker of its own.
std::optional<AgentId> ValidForkIdOrReport(std::string_view marker, const std::string& text) {
  ParsedAgentId parsed = AgentId::Parse(text);
  if (const auto* invalid = std::get_if<InvalidAgentId>(&parsed)) {
    // For the source id ".x" the parts are INVALID_SRC:, the id, and in parentheses that an id
    // must not start with '.' or '-'.
    Report(ForkCommand::kName,
           std::string(marker) + Printable(text) + " (" + invalid->reason + ")");
    return std::nullopt;
  }
  return std::get<AgentId>(std::move(parsed));
}

// What a publication tells the person, as the subcommand's own message.
platform::Note NoteFor(std::string_view subcommand) {
  // The capture copies the view and not its characters, so the name must outlive the note; the
  // callers pass their command's kName.
  return [subcommand](std::string_view message) { Report(subcommand, message); };
}

// Contexts are copied through this much memory at a time, whatever their
// size.
using ChunkBuffer = std::array<char, 64 * 1024>;

}  // namespace

ExitStatus Run(const ClearPsycheCommand& command) {
  const std::optional<AgentId> id = ValidIdOrReport(command.kName, command.id);
  if (!id) return ExitStatus::kFailure;
  // A false result is taken as no such file, which is told but still counts as success: the
  // context is gone either way.
  if (!platform::RemoveFile(TrackedContexts(ResolveDataHome()).PlaceOf(*id))) {
    Report(command.kName, "no tracked context for '" + id->text() + "'; nothing to clear");
  }
  return ExitStatus::kSuccess;
}

ExitStatus Run(const PsycheDownloadCommand& command) {
  const std::optional<AgentId> id = ValidIdOrReport(command.kName, command.id);
  if (!id) return ExitStatus::kFailure;
  // Opened before any output, so a missing context ends in failure with nothing written to
  // standard output.
  std::optional<platform::FileReader> context =
      platform::FileReader::Open(TrackedContexts(ResolveDataHome()).PlaceOf(*id));
  if (!context) {
    Report(command.kName, "NO-CONTEXT:" + id->text());
    return ExitStatus::kFailure;
  }
  ChunkBuffer buffer;
  // Each chunk is written out before the next Read is given the same buffer. An empty chunk marks
  // the end, so an empty context prints nothing and succeeds.
  for (std::string_view chunk = context->Read(buffer); !chunk.empty();
       chunk = context->Read(buffer)) {
    platform::WriteToStdout(chunk);
  }
  return ExitStatus::kSuccess;
}

ExitStatus Run(const ContextSaveCommand& command) {
  const std::optional<AgentId> id = ValidIdOrReport(command.kName, command.id);
  if (!id) return ExitStatus::kFailure;
  std::string_view summary = command.summary;
  TrackedContexts(ResolveDataHome())
      .Publish(
          *id, [&summary] { return std::exchange(summary, {}); }, platform::Existing::kReplace,
          NoteFor(command.kName));
  return ExitStatus::kSuccess;
}

ExitStatus Run(const ForkCommand& command) {
  // The source is checked first, so when both ids are bad only INVALID_SRC is reported.
  const std::optional<AgentId> source_id = ValidForkIdOrReport("INVALID_SRC:", command.source_id);
  if (!source_id) return ExitStatus::kFailure;
  const std::optional<AgentId> new_id = ValidForkIdOrReport("INVALID_NEW:", command.new_id);
  if (!new_id) return ExitStatus::kFailure;

  const IdDirectory contexts = TrackedContexts(ResolveDataHome());
  // The source is opened before Publish is called, so a missing one ends the command with the new
  // id's context untouched.
  std::optional<platform::FileReader> context =
      platform::FileReader::Open(contexts.PlaceOf(*source_id));
  if (!context) {
    Report(command.kName, "NO_CONTEXT:" + source_id->text() + " (no tracked context to fork from)");
    return ExitStatus::kFailure;
  }
  ChunkBuffer buffer;
  // With kKeep a context already there wins, and a false result is reported as that. Forking an id
  // onto itself ends here too, since its context exists.
  if (!contexts.Publish(
          *new_id, [&] { return context->Read(buffer); }, platform::Existing::kKeep,
          NoteFor(command.kName))) {
    Report(command.kName,
           "psyche '" + new_id->text() + "' already has a tracked context; not overwriting it");
    return ExitStatus::kFailure;
  }
  return ExitStatus::kSuccess;
}

}  // namespace deze::live
