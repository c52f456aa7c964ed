// What a child's exit code stands for when the system, not the child, chose
// it: on Windows a crash ends a process with an NTSTATUS code as its exit
// code, as a signal ends one on POSIX (which the log names on its own).
#pragma once

#include <optional>
#include <string>

namespace platform {

// "0xC0000005, access violation" for a well-known NTSTATUS code on Windows;
// nothing for any other code, and nothing on POSIX.
std::optional<std::string> ExitCodeMeaning(int exit_code);

}  // namespace platform
