// The suite's child processes as a whole, beyond the ones it started: on
// Linux the suite adopts every descendant whose parent ended (a daemon that
// left its case's process group by setsid or a double fork), so that none
// outlives the run. On Windows each child's job holds all it starts, and
// these do nothing. One implementation per platform
// (adopted_processes_linux.cpp, adopted_processes_windows.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Makes the suite the reaper of its orphaned descendants; by the suite's
// entry only, before it starts any child.
void AdoptOrphanedDescendants();

// Kills every child process of the suite, with its process group when it
// leads one, and reaps them and every child adopted meanwhile, until none is
// left or `deadline` has passed. Returns how many of those it found alive
// were adopted from outside the groups of the processes the suite started,
// together with those EndAdoptedProcessesIn ended before: `started` says
// whether the suite started a process itself.
std::size_t EndChildProcesses(std::chrono::steady_clock::time_point deadline,
                              const std::function<bool(long long process_id)>& started);

// Whether no process is left in the process group `group`: none that runs,
// none that has ended and waits to be reaped. Always so on Windows, where
// nothing is adopted.
bool ProcessGroupIsGone(long long group);

// Kills the processes the suite adopted that belong to `directory` (one of
// the environment variables `variables`, as the process was started, or its
// working directory lies in it), with their process groups, and reaps them,
// until none is left or `deadline` has passed. Every other process is left
// alone; a process that hid where it came from ends with the run.
void EndAdoptedProcessesIn(const std::string& directory,
                           std::span<const std::string_view> variables,
                           std::chrono::steady_clock::time_point deadline);

}  // namespace platform
