// Files whose existence tells a surrounding test runner something: that the
// suite shards, or that it has not (yet) ended normally.
#pragma once

#include <string>

namespace harness {

// Creates the file when missing, leaving its contents; throws
// std::runtime_error naming the path and the cause.
void TouchFile(const std::string& path);

// Exists from construction until destruction, so it remains only when the
// process ends without returning from the run.
class PrematureExitMarker {
 public:
  explicit PrematureExitMarker(std::string path);  // throws like TouchFile
  ~PrematureExitMarker();
  PrematureExitMarker(const PrematureExitMarker&) = delete;
  PrematureExitMarker& operator=(const PrematureExitMarker&) = delete;

 private:
  std::string path_;
};

}  // namespace harness
