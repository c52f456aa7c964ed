// `pick-spec [--resolve <id>]`: prints how the agent to work with is picked.
#include <chrono>
#include <nlohmann/json.hpp>

#include "live/agent_registry.h"
#include "live/pick_spec.h"
#include "live/subcommands.h"
#include "platform/platform.h"

namespace deze::live {
namespace {

// Parses before loading, so the registry is not read for an invalid id. Invalid and unknown ids
// both come back as a document with an "error" key, not as a failure.
nlohmann::ordered_json Resolve(const std::string& text, std::chrono::sys_seconds now) {
  const ParsedAgentId parsed = AgentId::Parse(text);
  if (const auto* invalid = std::get_if<InvalidAgentId>(&parsed))
    return BuildInvalidResolution(text, *invalid);
  return BuildResolution(std::get<AgentId>(parsed), LoadAgentRegistry(kAgentRegistryPath), now);
}

}  // namespace

ExitStatus Run(const PickSpecCommand& command) {
  // Read once, so every age in one answer is measured from the same moment.
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  if (command.resolve_id) {
    platform::WriteToStdout(Dump(Resolve(*command.resolve_id, now)) + "\n");
  } else {
    WritePickSpec(LoadAgentRegistry(kAgentRegistryPath), now, platform::WriteToStdout);
    // WritePickSpec ends its document without a line feed, so it is added here.
    platform::WriteToStdout("\n");
  }
  return ExitStatus::kSuccess;
}

}  // namespace deze::live
