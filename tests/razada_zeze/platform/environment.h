// One variable of the suite's own environment. One implementation per
// platform.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

// A value that the platform holds but the suite's strings cannot: on Windows,
// UTF-16 with an unpaired surrogate. what() names the variable.
class UnrepresentableValue : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The value, nothing when the variable is unset; an empty value is a value.
// On POSIX the value's bytes as they are, whatever they are; on Windows its
// UTF-16 text as UTF-8, or UnrepresentableValue when it is no Unicode text.
std::optional<std::string> EnvironmentValue(const char* name);

}  // namespace platform
