// The agent registry reader: any bytes give agents or the registry's own
// error, never another exception. The error names the file and a known
// fault, and the agents are valid, distinct ids.
#include <array>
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
  static constexpr std::array<std::string_view, 7> kStarts = {
      "not valid JSON at line ",
      "nested deeper than 64 levels at line ",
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Bytes(data, size);
  try {
    const deze::live::AgentRegistry registry = deze::live::ParseAgentRegistry(text, kName);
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
    FUZZ_CHECK(IsKnownReason(message.substr(prefix.size())),
               "the error gives one of the known reasons");
  }
  return 0;
}
