// The answer of `pick-spec`: one JSON document telling the caller how the
// agent to work with is chosen.
//   no agent:      {"kind":"prompt-new","options":[{"label","description"} x3]}
//   one agent:     {"kind":"auto","id":..}
//   several:       {"kind":"pick","options":[{"label":id,"description":"last active .. ago"}]}
//                  most recently active first, ties by id
//   --resolve id:  {"kind":"resolve","id":..} plus "description" for a known
//                  agent, or "error" for an invalid or unknown id
#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "live/agent_id.h"
#include "live/agent_registry.h"

namespace deze::live {

// Receives a document's text piece by piece.
using TextSink = std::function<void(std::string_view)>;

// The document of a pick-spec without --resolve, through `write`.
void WritePickSpec(const std::optional<AgentRegistry>& registry, std::chrono::sys_seconds now,
                   const TextSink& write);

// Compact text of `document`, with bytes that are not UTF-8 replaced.
std::string Dump(const nlohmann::ordered_json& document);

nlohmann::ordered_json BuildResolution(const AgentId& id,
                                       const std::optional<AgentRegistry>& registry,
                                       std::chrono::sys_seconds now);

nlohmann::ordered_json BuildInvalidResolution(std::string_view id, const InvalidAgentId& invalid);

}  // namespace deze::live
