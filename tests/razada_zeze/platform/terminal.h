// Whether a report goes to a terminal, and how wide it is. One
// implementation per platform (terminal_posix.cpp, terminal_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>

namespace platform {

// Whether `stream` is a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

// The width in columns of the terminal `stream` writes to; nothing when the
// system does not say.
std::optional<std::size_t> TerminalColumns(std::FILE* stream);

}  // namespace platform
