// The log of the case running on this thread: shown only when the case fails
// (or always with --nocapture).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harness {

// Appends a line to the current case's log; outside a case it does nothing.
// The log belongs to the case's own thread: lines written from other threads
// are dropped.
void LogLine(std::string_view line);

// Sandboxes copied before their removal: a path at or beneath one is shown at
// the same place beneath its copy, so that a line to paste into a shell still
// works once the sandbox is gone.
class MovedPaths {
 public:
  void Add(std::string sandbox, std::string copy);
  std::string operator()(std::string_view path) const;

 private:
  std::vector<std::pair<std::string, std::string>> moved_;
};

// A line naming paths that may lie in a sandbox the case saves: `render` runs
// when the log is taken, with every copy made by then. Same rules as LogLine.
void LogLineNamingPaths(std::function<std::string(const MovedPaths&)> render);

// From now on the lines of LogLineNamingPaths show `sandbox` as `copy`.
void LogSandboxMoved(std::string sandbox, std::string copy);

}  // namespace harness
