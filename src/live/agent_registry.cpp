#include "live/agent_registry.h"

#include <nlohmann/json.hpp>
#include <string>

#include "live/timestamp.h"
#include "platform/platform.h"

namespace deze::live {
namespace {

using nlohmann::json;

constexpr int kRegistryVersion = 2;

// Why a registry document is rejected; turned into MalformedRegistryError
// together with the file's path.
struct ShapeError {
  std::string reason;
};

RegisteredAgent ParseEntry(const json& entry, std::size_t index) {
  const std::string where = "ids[" + std::to_string(index) + "]";
  if (!entry.is_object()) throw ShapeError{where + " is not an object"};
  const auto id = entry.find("id");
  if (id == entry.end() || !id->is_string()) throw ShapeError{where + ".id is not a string"};
  const ParsedAgentId parsed_id = AgentId::Parse(id->get_ref<const std::string&>());
  if (const auto* invalid = std::get_if<InvalidAgentId>(&parsed_id)) {
    throw ShapeError{where + ".id is not a valid id: " + invalid->reason};
  }
  const auto last_active = entry.find("last_active");
  if (last_active == entry.end() || !last_active->is_string()) {
    throw ShapeError{where + ".last_active is not a string"};
  }
  const auto instant = ParseUtcTimestamp(last_active->get_ref<const std::string&>());
  if (!instant) throw ShapeError{where + ".last_active is not a UTC time like 2026-05-10T14:00:00Z"};
  return RegisteredAgent{std::get<AgentId>(parsed_id), *instant};
}

AgentRegistry ParseRegistry(const std::string& text) {
  json document;
  try {
    document = json::parse(text);
  } catch (const json::parse_error& error) {
    throw ShapeError{std::string("not valid JSON: ") + error.what()};
  }
  if (!document.is_object()) throw ShapeError{"the document is not a JSON object"};
  const auto version = document.find("version");
  if (version == document.end() || !version->is_number_integer() || *version != kRegistryVersion) {
    throw ShapeError{"\"version\" is not " + std::to_string(kRegistryVersion)};
  }
  const auto last_used = document.find("last_used");
  if (last_used != document.end() && !last_used->is_string() && !last_used->is_null()) {
    throw ShapeError{"\"last_used\" is neither a string nor null"};
  }
  const auto ids = document.find("ids");
  if (ids == document.end() || !ids->is_array()) throw ShapeError{"\"ids\" is not an array"};
  AgentRegistry registry;
  for (std::size_t index = 0; index < ids->size(); ++index) {
    registry.agents.push_back(ParseEntry((*ids)[index], index));
  }
  return registry;
}

}  // namespace

std::optional<AgentRegistry> LoadAgentRegistry(const std::filesystem::path& path) {
  const std::optional<std::string> text = platform::ReadFileIfExists(path);
  if (!text) return std::nullopt;
  try {
    return ParseRegistry(*text);
  } catch (const ShapeError& error) {
    throw MalformedRegistryError(path.string() + " is not a valid agent registry: " + error.reason);
  }
}

}  // namespace deze::live
