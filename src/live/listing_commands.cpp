// The subcommands that list agents, one id per line.
#include <string>

#include "live/data_home.h"
#include "live/report.h"
#include "live/subcommands.h"
#include "platform/platform.h"

namespace deze::live {
namespace {

// Entries refused as agents (a link, say) are named on stderr and make the
// listing fail, as reading them would.
ExitStatus PrintIds(std::string_view subcommand, const IdDirectory& directory,
                    std::string_view note_when_none) {
  const IdListing listing = directory.List();
  std::string lines;
  for (const std::string& id : listing.ids) lines += id + "\n";
  if (!lines.empty()) platform::WriteToStdout(lines);
  for (const std::string& refusal : listing.refusals) Report(subcommand, refusal);
  if (!listing.refusals.empty()) return ExitStatus::kFailure;
  if (lines.empty()) ReportLine(note_when_none);
  return ExitStatus::kSuccess;
}

}  // namespace

ExitStatus Run(const ListCommand& command) {
  return PrintIds(command.kName, LiveAgentMarkers(ResolveDataHome()), "No live agents.");
}

ExitStatus Run(const ListPsychesCommand& command) {
  return PrintIds(command.kName, TrackedContexts(ResolveDataHome()), "No psyche agents.");
}

}  // namespace deze::live
