#include "live/agent_id.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace deze::live {
namespace {

constexpr std::size_t kMaxLength = 64;

bool IsIdCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// Windows opens a device instead of a file for these names, whatever the
// extension, so an id like "nul" would never reach the disk there. The port
// numbers include 0 and the superscript digits 1, 2 and 3 (in UTF-8).
bool IsReservedDeviceName(std::string_view text) {
  static constexpr std::array<std::string_view, 4> kPlainNames = {"CON", "PRN", "AUX", "NUL"};
  static constexpr std::array<std::string_view, 3> kSuperscriptDigits = {"\xc2\xb9", "\xc2\xb2",
                                                                         "\xc2\xb3"};
  std::string stem(text.substr(0, text.find('.')));
  std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) {
    return c < 0x80 ? static_cast<char>(std::toupper(c)) : static_cast<char>(c);
  });
  if (std::find(kPlainNames.begin(), kPlainNames.end(), stem) != kPlainNames.end()) return true;
  if (!stem.starts_with("COM") && !stem.starts_with("LPT")) return false;
  const std::string_view port = std::string_view(stem).substr(3);
  return (port.size() == 1 && port[0] >= '0' && port[0] <= '9') ||
         std::find(kSuperscriptDigits.begin(), kSuperscriptDigits.end(), port) !=
             kSuperscriptDigits.end();
}

}  // namespace

ParsedAgentId AgentId::Parse(std::string_view text) {
  if (text.empty()) return InvalidAgentId{"an id must not be empty"};
  if (text.size() > kMaxLength) {
    return InvalidAgentId{"an id must be at most " + std::to_string(kMaxLength) +
                          " characters long"};
  }
  // Before the character check, so that a device name written with
  // superscript digits is refused for what it is.
  if (IsReservedDeviceName(text)) return InvalidAgentId{"an id must not be a reserved device name"};
  if (!std::all_of(text.begin(), text.end(), IsIdCharacter)) {
    return InvalidAgentId{"an id may hold only ASCII letters, digits, '-', '_' and '.'"};
  }
  if (text.front() == '.' || text.front() == '-') {
    return InvalidAgentId{"an id must not start with '.' or '-'"};
  }
  if (text.find("..") != std::string_view::npos)
    return InvalidAgentId{"an id must not contain \"..\""};
  return AgentId(text);
}

}  // namespace deze::live
