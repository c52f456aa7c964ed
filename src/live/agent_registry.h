// The agent registry of a working directory, .claude/LIVE_AGENT_IDS.json:
// {"version":2,"ids":[{"id":..,"last_active":"YYYY-MM-DDTHH:MM:SSZ"}],
//  "last_used":..}. The tool only reads it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "live/agent_id.h"

namespace deze::live {

inline constexpr std::string_view kAgentRegistryPath = ".claude/LIVE_AGENT_IDS.json";

struct RegisteredAgent {
  AgentId id;
  std::chrono::sys_seconds last_active;
};

struct AgentRegistry {
  // Each id once, at its most recent entry where the file names it more
  // than once; in no particular order.
  std::vector<RegisteredAgent> agents;
};

// The registry exists but is not valid JSON, not of the shape above, or
// larger than any registry (16 MiB), nested deeper than any (64 levels), or
// holds a string or number far longer than any registry's (64 KiB, 128
// characters). what() names the file and where and what is wrong with it,
// never quoting its contents.
class MalformedRegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The registry in `text`; `name` stands for it in the error. Throws
// MalformedRegistryError, and nothing else but std::bad_alloc from outside
// the parse.
AgentRegistry ParseAgentRegistry(std::string_view text, std::string_view name);

// The registry at `path`, or nullopt when there is none. Read as a stream:
// memory grows with the agents it lists, not with the file or any one token
// in it. Throws MalformedRegistryError, or platform::IoError when it cannot
// be read.
std::optional<AgentRegistry> LoadAgentRegistry(const std::filesystem::path& path);

}  // namespace deze::live
