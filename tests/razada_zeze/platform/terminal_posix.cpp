/*
 * Answers both questions from the stream's file descriptor.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/terminal.h"

namespace platform {

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

std::optional<std::size_t> TerminalColumns(std::FILE* stream) {
  winsize size{};
  // A terminal whose size was never set can report zero columns, which counts as unknown.
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

}  // namespace platform
