// The value of a numeric option, parsed one way for the harness's options and
// for those an extension adds, so that every bad value reads the same.
#pragma once

#include <charconv>
#include <concepts>
#include <limits>
#include <string>
#include <string_view>

#include "harness/usage_error.h"

namespace harness {

// A whole decimal number in [min, max], or UsageError naming the option.
template <std::integral T>
T ParseNumber(std::string_view option, std::string_view text, T min = 0,
              T max = std::numeric_limits<T>::max()) {
  T value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < min || value > max) {
    throw UsageError("invalid value for " + std::string(option) + ": \"" + std::string(text) +
                     "\" (expected a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ")");
  }
  return value;
}

}  // namespace harness
