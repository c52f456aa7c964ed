// Adopting orphaned descendants is Linux's child subreaper; the suite's
// children are found in /proc.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/adopted_processes.h"
#include "platform/proc_stat_linux.h"

namespace platform {
namespace {

struct ChildProcess {
  pid_t pid = 0;
  char state = 0;  // 'Z' once it has ended and waits to be reaped
  pid_t group = 0;
};

// Children of this process that are still alive, from `processes`.
std::vector<ChildProcess> LiveChildren(const std::optional<std::vector<ProcStat>>& processes) {
  const pid_t self = ::getpid();
  std::vector<ChildProcess> children;
  if (!processes) return children;
  for (const ProcStat& process : *processes) {
    if (process.parent != self || process.state == 'Z') continue;
    children.push_back(
        {static_cast<pid_t>(process.pid), process.state, static_cast<pid_t>(process.group)});
  }
  return children;
}

// The adopted children, with any the main thread started (the suite's main
// thread starts none): one list read per case, where a look at every
// process of a busy machine costs more than the case itself.
std::vector<ChildProcess> LiveAdoptedChildren() {
  std::optional<std::vector<ProcStat>> processes = ListMainThreadChildren();
  if (!processes) processes = ListProcesses();
  return LiveChildren(processes);
}

// Ended by EndAdoptedProcessesIn, for the count of the run.
std::atomic<std::size_t> ended_for_cases{0};

bool Inside(std::string_view path, std::string_view directory) {
  return path.starts_with(directory) &&
         (path.size() == directory.size() || path[directory.size()] == '/');
}

// Whether one of `variables` of the process, as it was started, or its
// working directory lies in `directory`.
bool RunsIn(pid_t pid, const std::string& directory, std::span<const std::string_view> variables) {
  const std::string process = "/proc/" + std::to_string(pid);
  std::error_code error;
  if (Inside(std::filesystem::read_symlink(process + "/cwd", error).native(), directory)) {
    return true;
  }
  std::ifstream environ(process + "/environ", std::ios::binary);
  std::string entry;
  while (std::getline(environ, entry, '\0')) {
    for (std::string_view name : variables) {
      if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=' &&
          Inside(std::string_view(entry).substr(name.size() + 1), directory)) {
        return true;
      }
    }
  }
  return false;
}

void Kill(const ChildProcess& child) {
  // An unreaped child keeps its process id, and a group led by it its group
  // id, so neither can name another process here.
  if (child.group == child.pid) ::kill(-child.pid, SIGKILL);
  ::kill(child.pid, SIGKILL);
}

// Reaps every child that has ended; false once there is no child at all.
bool ReapEnded() {
  for (;;) {
    const pid_t reaped = ::waitpid(-1, nullptr, WNOHANG);
    if (reaped > 0) continue;
    if (reaped < 0 && errno == EINTR) continue;
    return reaped == 0;
  }
}

}  // namespace

void AdoptOrphanedDescendants() {
  // Without it (an old kernel) orphans go to init, as they always did.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

std::size_t EndChildProcesses(std::chrono::steady_clock::time_point deadline,
                              const std::function<bool(long long process_id)>& started) {
  std::set<pid_t> adopted;
  // Killing a parent hands its children to this process: look again until
  // none is left.
  while (ReapEnded()) {
    for (const ChildProcess& child : LiveChildren(ListProcesses())) {
      Kill(child);
      // A member of a group the suite started may be handed over while it
      // dies with its group: it did not leave its case's group.
      if (!started(child.pid) && !started(child.group)) adopted.insert(child.pid);
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return adopted.size() + ended_for_cases.load();
}

bool ProcessGroupIsGone(long long group) {
  return ::kill(-static_cast<pid_t>(group), 0) != 0 && errno == ESRCH;
}

void EndAdoptedProcessesIn(const std::string& directory,
                           std::span<const std::string_view> variables,
                           std::chrono::steady_clock::time_point deadline) {
  // Reaping an adopted child while another case's teardown reads the list it
  // is on could hide the next one from that look: looks and reaps take turns.
  static std::mutex adopted_list;
  // Killed and not yet reaped. Only these are reaped here: another case's
  // thread waits for its own child by its process id.
  std::set<pid_t> dying;
  // A killed process hands its children over as it ends: after each reap the
  // children are looked at again.
  for (bool changed = true; changed || !dying.empty();) {
    changed = false;
    std::unique_lock lock(adopted_list);
    for (const ChildProcess& child : LiveAdoptedChildren()) {
      if (dying.contains(child.pid) || !RunsIn(child.pid, directory, variables)) continue;
      Kill(child);
      dying.insert(child.pid);
      ++ended_for_cases;
      changed = true;
    }
    for (auto it = dying.begin(); it != dying.end();) {
      const pid_t reaped = ::waitpid(*it, nullptr, WNOHANG);
      const bool gone = reaped == *it || (reaped < 0 && errno == ECHILD);
      changed |= gone;
      it = gone ? dying.erase(it) : std::next(it);
    }
    lock.unlock();
    if (std::chrono::steady_clock::now() >= deadline) return;
    if (!dying.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace platform
