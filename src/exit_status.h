// How a run of the tool ends, as its exit code.
#pragma once

namespace deze {

enum class ExitStatus {
  kSuccess = 0,
  kFailure = 1,     // the command could not do its work; stderr says why
  kUsageError = 2,  // the command line was refused before any work
};

}  // namespace deze
