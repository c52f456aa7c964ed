// The agent registry reader: any bytes give agents or the registry's own
// error, never another exception. The error names the file and a known
// fault, and the agents are valid, distinct ids. Within its limits the
// reader takes for JSON exactly what an independent parser does.
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "live/agent_registry.h"

namespace {

constexpr std::string_view kName = "REGISTRY";

// Each reason in its fixed words; an entry's reason may end with an id
// rule's words, which never quote the id either.
bool IsKnownReason(std::string_view reason) {
  static constexpr std::array<std::string_view, 9> kStarts = {
      "not valid JSON at line ",
      "nested deeper than 64 levels at line ",
      "a string longer than 65536 bytes at line ",
      "a number longer than 128 characters at line ",
      "the document is not a JSON object",
      "\"version\" is not 2",
      "\"last_used\" is neither a string nor null",
      "\"ids\" is not an array",
      "ids[",
  };
  for (const std::string_view start : kStarts) {
    if (reason.starts_with(start)) return true;
  }
  return false;
}

// The reader's verdict on the JSON alone: whether it took the bytes for
// JSON, or nullopt when a limit stopped it first.
std::optional<bool> IsJsonByTheReader(std::string_view reason) {
  if (reason.starts_with("not valid JSON")) return false;
  if (reason.starts_with("nested deeper") || reason.starts_with("a string longer") ||
      reason.starts_with("a number longer")) {
    return std::nullopt;
  }
  return true;
}

// nlohmann's parser takes a NUL outside a string for the end of the input;
// no JSON holds one, so where there is one only the reader is asked.
void CheckAgainstAnotherParser(std::string_view text, std::optional<bool> is_json) {
  if (!is_json) return;
  if (text.find('\0') != std::string_view::npos) {
    FUZZ_CHECK(!*is_json, "a NUL byte is never JSON");
    return;
  }
  FUZZ_CHECK(nlohmann::json::accept(text) == *is_json, "the reader agrees with nlohmann's parser");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Bytes(data, size);
  try {
    const deze::live::AgentRegistry registry = deze::live::ParseAgentRegistry(text, kName);
    CheckAgainstAnotherParser(text, true);
    std::set<std::string> ids;
    for (const deze::live::RegisteredAgent& agent : registry.agents) {
      FUZZ_CHECK(
          std::holds_alternative<deze::live::AgentId>(deze::live::AgentId::Parse(agent.id.text())),
          "every agent has a valid id");
      FUZZ_CHECK(ids.insert(agent.id.text()).second, "every id is one agent");
    }
  } catch (const deze::live::MalformedRegistryError& error) {
    const std::string_view message = error.what();
    const std::string prefix = std::string(kName) + " is not a valid agent registry: ";
    FUZZ_CHECK(message.starts_with(prefix), "the error names the file");
    const std::string_view reason = message.substr(prefix.size());
    FUZZ_CHECK(IsKnownReason(reason), "the error gives one of the known reasons");
    CheckAgainstAnotherParser(text, IsJsonByTheReader(reason));
  }
  return 0;
}
