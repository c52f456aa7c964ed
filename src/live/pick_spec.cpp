#include "live/pick_spec.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "live/timestamp.h"

namespace deze::live {
namespace {

using json = nlohmann::ordered_json;

struct Starter {
  std::string_view label;
  std::string_view description;
};

// Offered when the working directory has no agent yet, most useful first.
constexpr std::array<Starter, 3> kStarters = {{
    {"repo-bug-handler", "Triages and fixes the bugs reported against this repository"},
    {"feature-builder", "Implements new features from a written request, with tests"},
    {"code-reviewer", "Reviews changes for faults, risks and missing tests"},
}};

std::string LastActiveDescription(const RegisteredAgent& agent, std::chrono::sys_seconds now) {
  return "last active " + DescribeAge(now - agent.last_active);
}

const RegisteredAgent* FindAgent(const std::optional<AgentRegistry>& registry, const AgentId& id) {
  if (!registry) return nullptr;
  for (const RegisteredAgent& agent : registry->agents) {
    if (agent.id == id) return &agent;
  }
  return nullptr;
}

json PromptNew() {
  json options = json::array();
  for (const Starter& starter : kStarters) {
    options.push_back({{"label", starter.label}, {"description", starter.description}});
  }
  return {{"kind", "prompt-new"}, {"options", std::move(options)}};
}

json Pick(std::vector<RegisteredAgent> agents, std::chrono::sys_seconds now) {
  std::sort(agents.begin(), agents.end(), [](const RegisteredAgent& a, const RegisteredAgent& b) {
    if (a.last_active != b.last_active) return a.last_active > b.last_active;
    return a.id.text() < b.id.text();
  });
  json options = json::array();
  for (const RegisteredAgent& agent : agents) {
    options.push_back({{"label", agent.id.text()}, {"description", LastActiveDescription(agent, now)}});
  }
  return {{"kind", "pick"}, {"options", std::move(options)}};
}

}  // namespace

json BuildPickSpec(const std::optional<AgentRegistry>& registry, std::chrono::sys_seconds now) {
  if (!registry || registry->agents.empty()) return PromptNew();
  if (registry->agents.size() == 1) return {{"kind", "auto"}, {"id", registry->agents.front().id.text()}};
  return Pick(registry->agents, now);
}

json BuildResolution(const AgentId& id, const std::optional<AgentRegistry>& registry,
                     std::chrono::sys_seconds now) {
  json resolution = {{"kind", "resolve"}, {"id", id.text()}};
  if (const RegisteredAgent* agent = FindAgent(registry, id)) {
    resolution["description"] = LastActiveDescription(*agent, now);
  } else {
    resolution["error"] = "unknown agent id: " + id.text();
  }
  return resolution;
}

json BuildInvalidResolution(std::string_view id, const InvalidAgentId& invalid) {
  return {{"kind", "resolve"}, {"id", id}, {"error", "invalid agent id: " + invalid.reason}};
}

}  // namespace deze::live
