// One variable of the suite's own environment, as UTF-8 text. One
// implementation per platform.
#pragma once

#include <optional>
#include <string>

namespace frame {

// The value as the platform holds it (bytes on POSIX, UTF-16 on Windows),
// converted to UTF-8; nothing when the variable is unset or its value is not
// valid Unicode. An empty value is a value.
std::optional<std::string> EnvironmentText(const char* name);

}  // namespace frame
