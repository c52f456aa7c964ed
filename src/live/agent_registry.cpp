#include "live/agent_registry.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "live/timestamp.h"
#include "platform/platform.h"

namespace deze::live {
namespace {

using nlohmann::json;

constexpr int kRegistryVersion = 2;

// A registry lists a few agents in a few kilobytes; the cap keeps a huge or
// endless file from exhausting memory.
constexpr std::size_t kMaxRegistryBytes = 16 * 1024 * 1024;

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

// "line 3, column 7" for the byte at 1-based `position` of `text`. The
// parser's own message is not shown: it quotes the file's bytes, which may
// be anything (the registry may be a link to a file of secrets).
std::string LineAndColumn(const std::string& text, std::size_t position) {
  const std::size_t end = std::min(position == 0 ? 0 : position - 1, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(end - line_start + 1);
}

// One agent per id: a registry that names an id twice describes the agent
// by its most recent entry (the later one when both are equally recent).
std::vector<RegisteredAgent> WithoutDuplicateIds(std::vector<RegisteredAgent> agents) {
  std::vector<RegisteredAgent> unique;
  std::unordered_map<std::string, std::size_t> position_of_id;
  for (RegisteredAgent& agent : agents) {
    const auto [seen, is_new] = position_of_id.try_emplace(agent.id.text(), unique.size());
    if (is_new) {
      unique.push_back(std::move(agent));
    } else if (agent.last_active >= unique[seen->second].last_active) {
      unique[seen->second] = std::move(agent);
    }
  }
  return unique;
}

// Reads the whole registry, refusing one past the cap before holding it.
std::optional<std::string> ReadRegistryText(const std::filesystem::path& path) {
  std::optional<platform::FileReader> file = platform::FileReader::Open(platform::Place{path, {}});
  if (!file) return std::nullopt;
  const std::string too_large = platform::Utf8FromPath(path) + " is larger than " +
                                std::to_string(kMaxRegistryBytes / (1024 * 1024)) +
                                " MiB, far more than any agent registry holds; not reading it";
  if (file->size() > kMaxRegistryBytes) throw MalformedRegistryError(too_large);
  std::string text;
  std::array<char, 64 * 1024> buffer;
  for (std::string_view chunk = file->Read(buffer); !chunk.empty(); chunk = file->Read(buffer)) {
    // The file may have grown since it was opened.
    if (text.size() + chunk.size() > kMaxRegistryBytes) throw MalformedRegistryError(too_large);
    text.append(chunk);
  }
  return text;
}

AgentRegistry ParseRegistry(const std::string& text) {
  json document;
  try {
    document = json::parse(text);
  } catch (const json::parse_error& error) {
    throw ShapeError{"not valid JSON at " + LineAndColumn(text, error.byte)};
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
  std::vector<RegisteredAgent> agents;
  for (std::size_t index = 0; index < ids->size(); ++index) agents.push_back(ParseEntry((*ids)[index], index));
  return AgentRegistry{WithoutDuplicateIds(std::move(agents))};
}

}  // namespace

std::optional<AgentRegistry> LoadAgentRegistry(const std::filesystem::path& path) {
  const std::optional<std::string> text = ReadRegistryText(path);
  if (!text) return std::nullopt;
  try {
    return ParseRegistry(*text);
  } catch (const ShapeError& error) {
    throw MalformedRegistryError(platform::Utf8FromPath(path) + " is not a valid agent registry: " + error.reason);
  }
}

}  // namespace deze::live
