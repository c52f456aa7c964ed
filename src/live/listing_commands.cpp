// The subcommands that list agents, one id per line.
#include <string>

#include "live/data_home.h"
#include "live/report.h"
#include "live/subcommands.h"
#include "platform/platform.h"

namespace deze::live {
namespace {

ExitStatus PrintIds(const IdDirectory& directory, std::string_view note_when_none) {
  std::string lines;
  for (const std::string& id : directory.ListIds()) lines += id + "\n";
  if (lines.empty()) {
    ReportLine(note_when_none);
  } else {
    platform::WriteToStdout(lines);
  }
  return ExitStatus::kSuccess;
}

}  // namespace

ExitStatus Run(const ListCommand&) { return PrintIds(LiveAgentMarkers(ResolveDataHome()), "No live agents."); }

ExitStatus Run(const ListPsychesCommand&) {
  return PrintIds(TrackedContexts(ResolveDataHome()), "No psyche agents.");
}

}  // namespace deze::live
