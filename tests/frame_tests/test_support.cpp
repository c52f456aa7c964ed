/*
 * Helpers that build commands for the probe program, pick apart or predict its output, capture a
 * failed body's message and swap an environment variable for a scope.
 */
#include "test_support.h"

#include <cstdlib>

#include "harness/assert.h"

namespace frame_tests {

const std::string& ProbePath() {
  static const std::string path = FRAME_TESTS_PROBE_CHILD;
  return path;
}

frame::Command ProbeCommand(std::vector<std::string> args) {
  frame::Command command;
  command.program = ProbePath();
  command.args = std::move(args);
  return command;
}

std::vector<std::string> ValuesWithPrefix(std::string_view text, std::string_view prefix) {
  std::vector<std::string> values;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline still counts: "a=1\nb=2\na=3" with prefix "a=" gives "1" and
    // "3".
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.starts_with(prefix)) values.emplace_back(line.substr(prefix.size()));
    start = end + 1;
  }
  return values;
}

std::string ProbePattern(long count) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(count));
  // Values run 0 to 250, so byte 251 is 0 again; the period shares no factor with power-of-two
  // block sizes.
  for (long i = 0; i < count; ++i) bytes += static_cast<char>(i % 251);
  return bytes;
}

std::string FailureMessage(const std::function<void()>& body) {
  try {
    // Exceptions of other types pass through to the caller.
    body();
  } catch (const harness::Failure& failure) {
    return failure.what();
  }
  return "<no failure>";
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  const char* old = std::getenv(name_.c_str());
  had_value_ = old != nullptr;
  // Copied before the change below, which may invalidate the pointer from getenv; had_value_ tells
  // an empty value from an unset one.
  if (had_value_) old_value_ = old;
  if (value == nullptr) {
    ::unsetenv(name_.c_str());
  } else {
    ::setenv(name_.c_str(), value, 1);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_value_) {
    ::setenv(name_.c_str(), old_value_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace frame_tests
