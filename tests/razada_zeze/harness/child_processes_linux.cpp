// Adopting orphaned descendants is Linux's child subreaper; the suite's
// children are found in /proc by their parent's process id.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/child_processes.h"

namespace harness {
namespace {

struct ChildProcess {
  pid_t pid = 0;
  char state = 0;  // 'Z' once it has ended and waits to be reaped
  pid_t group = 0;
};

// Children of this process that are still alive, from "pid (name) state
// ppid pgrp ..." in /proc/<pid>/stat; the name may hold spaces and ')'.
std::vector<ChildProcess> LiveChildren() {
  const pid_t self = ::getpid();
  std::vector<ChildProcess> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // it ended meanwhile
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream fields(line.substr(name_end + 1));
    ChildProcess child;
    pid_t parent = 0;
    if (!(fields >> child.state >> parent >> child.group) || parent != self) continue;
    if (child.state == 'Z') continue;
    child.pid = static_cast<pid_t>(std::stol(name));
    children.push_back(child);
  }
  return children;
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
    for (const ChildProcess& child : LiveChildren()) {
      // An unreaped child keeps its process id, and a group led by it its
      // group id, so neither can name another process here.
      if (child.group == child.pid) ::kill(-child.pid, SIGKILL);
      ::kill(child.pid, SIGKILL);
      // A member of a group the suite started may be handed over while it
      // dies with its group: it did not leave its case's group.
      if (!started(child.pid) && !started(child.group)) adopted.insert(child.pid);
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return adopted.size();
}

}  // namespace harness
