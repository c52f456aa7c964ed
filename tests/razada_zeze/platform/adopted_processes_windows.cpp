// Each child runs in a job that holds everything it starts and is killed with
// it, so there is nothing to adopt.
#include "platform/adopted_processes.h"

namespace platform {

void AdoptOrphanedDescendants() {}

std::size_t EndChildProcesses(std::chrono::steady_clock::time_point,
                              const std::function<bool(long long)>&) {
  return 0;
}

bool ProcessGroupIsGone(long long) { return true; }

void EndAdoptedProcessesIn(const std::string&, std::span<const std::string_view>,
                           std::chrono::steady_clock::time_point) {}

}  // namespace platform
