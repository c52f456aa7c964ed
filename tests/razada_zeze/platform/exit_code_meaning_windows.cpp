// The NTSTATUS codes with which Windows ends a process that crashed or could
// not start.
#include <cstdint>
#include <cstdio>

#include "platform/exit_code_meaning.h"

namespace platform {
namespace {

struct Status {
  std::uint32_t code;
  const char* meaning;
};

// The codes are distinct and the search is linear, so the order of rows does not matter; they are
// not fully sorted, which a binary search would need.
constexpr Status kWellKnown[] = {
    {0x80000003, "breakpoint"},
    {0xC0000005, "access violation"},
    {0xC0000017, "out of memory"},
    {0xC000001D, "illegal instruction"},
    {0xC000008E, "floating-point division by zero"},
    {0xC0000094, "integer division by zero"},
    {0xC0000095, "integer overflow"},
    {0xC0000096, "privileged instruction"},
    {0xC00000FD, "stack overflow"},
    {0xC0000135, "a DLL was not found"},
    {0xC0000139, "an entry point was not found"},
    {0xC0000142, "a DLL could not be initialised"},
    {0xC000013A, "ended by Ctrl-C"},
    {0xC0000374, "heap corruption"},
    {0xC0000409, "stack buffer overrun or fail-fast exception"},
};

}  // namespace

std::optional<std::string> ExitCodeMeaning(int exit_code) {
  // Codes with the top bit set arrive as negative ints: -1073741819 becomes 0xC0000005 here, so it
  // can equal the unsigned code in the table.
  const auto code = static_cast<std::uint32_t>(exit_code);
  for (const Status& status : kWellKnown) {
    if (status.code != code) continue;
    char hex[16];
    // "0x", eight digits and the NUL take 11 of the 16 bytes.
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    return std::string(hex) + ", " + status.meaning;
  }
  return std::nullopt;
}

}  // namespace platform
