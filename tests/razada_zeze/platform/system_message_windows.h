// The system's own description of a Windows error code, as UTF-8.
#pragma once

#include <string>

namespace platform {

// The text of FormatMessageW without its final line break; "system error N"
// when the system has no text for the code.
std::string SystemMessage(unsigned long error);

}  // namespace platform
