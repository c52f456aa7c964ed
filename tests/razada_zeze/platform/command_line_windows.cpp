#include "platform/command_line_windows.h"

namespace platform {

std::wstring QuoteArgument(std::wstring_view argument) {
  // Only space and tab separate arguments; the others are quoted so that
  // the line stays readable and no other parser splits at them.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    quoted.push_back(c);
    backslashes = 0;
  }
  // Before the closing quote they are doubled, so that it stays a closing one.
  quoted.append(2 * backslashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::optional<std::wstring> CommandLine(std::wstring_view program,
                                        const std::vector<std::wstring>& args) {
  if (program.find(L'"') != std::wstring_view::npos) return std::nullopt;
  std::wstring line = L"\"";
  line.append(program);
  line.push_back(L'"');
  for (const std::wstring& arg : args) {
    line.push_back(L' ');
    line.append(QuoteArgument(arg));
  }
  return line;
}

}  // namespace platform
