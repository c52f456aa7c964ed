/*
 * Looks a variable up in the process environment and passes on only text that is valid UTF-8.
 */
#include <cstdlib>

#include "frame/environment.h"
#include "frame/text_form.h"

namespace frame {

std::optional<std::string> EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !IsValidUtf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace frame
