// Agent ids name files (a psyche's tracked context, a live agent's marker),
// so every id from outside is checked here before any path is formed from
// it. An AgentId can only be obtained through Parse, which makes that order
// hold by construction.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace deze::live {

// Why a text is not an agent id, in words for the person who typed it.
struct InvalidAgentId {
  std::string reason;
};

class AgentId;
using ParsedAgentId = std::variant<AgentId, InvalidAgentId>;

class AgentId {
 public:
  // Accepts 1 to 64 ASCII letters, digits, '-', '_' and '.', not starting
  // with '.' or '-', without "..", and not a device name that Windows
  // reserves (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, also with an
  // extension).
  static ParsedAgentId Parse(std::string_view text);

  const std::string& text() const { return text_; }

  friend bool operator==(const AgentId&, const AgentId&) = default;

 private:
  explicit AgentId(std::string_view text) : text_(text) {}

  std::string text_;
};

}  // namespace deze::live
