/*
 * Answers both questions from the stream's descriptor, the width through the console handle
 * beneath it.
 */
#include <io.h>
#include <windows.h>

#include "platform/terminal.h"

namespace platform {

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

std::optional<std::size_t> TerminalColumns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (!GetConsoleScreenBufferInfo(console, &info)) return std::nullopt;
  // Both edges are inclusive: Left 0 and Right 79 give 80 columns, those of the visible window,
  // not the buffer.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (columns <= 0) return std::nullopt;
  return static_cast<std::size_t>(columns);
}

}  // namespace platform
