/*
 * Answers from getenv, copying the value so that later environment changes cannot alter it.
 */
#include <cstdlib>

#include "platform/environment.h"

namespace platform {

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace platform
