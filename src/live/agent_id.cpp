#include "live/agent_id.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace deze::live {
namespace {

constexpr std::size_t kMaxLength = 64;

bool IsIdCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_' || c == '.';
}

// Windows opens a device instead of a file for these names, whatever the
// extension, so an id like "nul" would never reach the disk there.
bool IsReservedDeviceName(std::string_view text) {
  static constexpr std::array<std::string_view, 4> kPlainNames = {"CON", "PRN", "AUX", "NUL"};
  std::string stem(text.substr(0, text.find('.')));
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (std::find(kPlainNames.begin(), kPlainNames.end(), stem) != kPlainNames.end()) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

ParsedAgentId AgentId::Parse(std::string_view text) {
  if (text.empty()) return InvalidAgentId{"an id must not be empty"};
  if (text.size() > kMaxLength) {
    return InvalidAgentId{"an id must be at most " + std::to_string(kMaxLength) + " characters long"};
  }
  if (!std::all_of(text.begin(), text.end(), IsIdCharacter)) {
    return InvalidAgentId{"an id may hold only ASCII letters, digits, '-', '_' and '.'"};
  }
  if (text.front() == '.' || text.front() == '-') {
    return InvalidAgentId{"an id must not start with '.' or '-'"};
  }
  if (text.find("..") != std::string_view::npos) return InvalidAgentId{"an id must not contain \"..\""};
  if (IsReservedDeviceName(text)) return InvalidAgentId{"an id must not be a reserved device name"};
  return AgentId(text);
}

}  // namespace deze::live
