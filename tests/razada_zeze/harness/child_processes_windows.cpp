// Each child runs in a job that holds everything it starts and is killed with
// it, so there is nothing to adopt.
#include "harness/child_processes.h"

namespace harness {

void AdoptOrphanedDescendants() {}

std::size_t EndChildProcesses(std::chrono::steady_clock::time_point,
                              const std::function<bool(long long)>&) {
  return 0;
}

bool ProcessGroupIsGone(long long) { return true; }

void EndProcessesLeftIn(const std::string&, std::chrono::steady_clock::time_point) {}

}  // namespace harness
