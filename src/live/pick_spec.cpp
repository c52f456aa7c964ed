/*
 * Builds the JSON answers that tell a caller which agent to work with. Without a given id, the
 * number of registered agents decides: none offers starter suggestions, one is chosen outright,
 * and several are listed by latest activity. With an id, the answer says when that agent was last
 * active or why the id cannot be used. Small answers are built as one document, while the list is
 * streamed to the sink in chunks. Objects keep the order in which their keys are inserted, so the
 * output is stable.
 */
#include "live/pick_spec.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "live/timestamp.h"

namespace deze::live {
namespace {

using json = nlohmann::ordered_json;

// The views refer to string literals, which live as long as the program.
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

// The result points into `registry` and is valid only while that is. A missing registry and an
// unknown id both give nullptr.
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

// Written one option at a time: a registry may list hundreds of thousands
// of agents, and a document of all of them would take many times their size.
void WritePick(const std::vector<RegisteredAgent>& agents, std::chrono::sys_seconds now,
               const TextSink& write) {
  // Pointers are sorted, which leaves the caller's agents untouched and copies none of them.
  std::vector<const RegisteredAgent*> order;
  order.reserve(agents.size());
  for (const RegisteredAgent& agent : agents) order.push_back(&agent);
  std::sort(order.begin(), order.end(), [](const RegisteredAgent* a, const RegisteredAgent* b) {
    if (a->last_active != b->last_active) return a->last_active > b->last_active;
    // The tie-break makes the order independent of how the registry lists agents active in the
    // same second.
    return a->id.text() < b->id.text();
  });
  constexpr std::size_t kChunkBytes = 64 * 1024;
  // The frame around the options is written by hand, so its brackets must balance with the final
  // write; each option goes through Dump, which escapes it.
  std::string chunk = R"({"kind":"pick","options":[)";
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0) chunk += ',';
    const json option = {{"label", order[i]->id.text()},
                         {"description", LastActiveDescription(*order[i], now)}};
    chunk += Dump(option);
    // Tested after an option is added, so a chunk may run past 64 KiB by part of one option, and
    // no option is split between writes.
    if (chunk.size() >= kChunkBytes) {
      write(chunk);
      chunk.clear();
    }
  }
  // Always runs, so the document is closed even when the last option has just emptied the chunk.
  write(chunk + "]}");
}

}  // namespace

std::string Dump(const json& document) {
  // An id typed on the command line need not be UTF-8; replacing such bytes
  // keeps the document valid JSON.
  return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

void WritePickSpec(const std::optional<AgentRegistry>& registry, std::chrono::sys_seconds now,
                   const TextSink& write) {
  if (!registry || registry->agents.empty()) return write(Dump(PromptNew()));
  if (registry->agents.size() == 1)
    return write(Dump({{"kind", "auto"}, {"id", registry->agents.front().id.text()}}));
  WritePick(registry->agents, now, write);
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

// Takes the raw text because no AgentId exists for an invalid id. It may hold bytes that are not
// UTF-8, so the result should be turned into text by Dump, which replaces them.
json BuildInvalidResolution(std::string_view id, const InvalidAgentId& invalid) {
  return {{"kind", "resolve"}, {"id", id}, {"error", "invalid agent id: " + invalid.reason}};
}

}  // namespace deze::live
