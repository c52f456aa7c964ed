#include "process_end.h"

#include <signal.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <thread>

namespace test_support {
namespace {

// The state letter of /proc/PID/stat: after the last ") ", since the command
// name in parentheses may itself hold one. '\0' when there is none to read.
char StateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return '\0';
  const std::size_t state = line.rfind(") ");
  return state == std::string::npos || state + 2 >= line.size() ? '\0' : line[state + 2];
}

}  // namespace

bool WaitUntilProcessEnds(pid_t pid, std::chrono::milliseconds bound) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    if (StateOf(pid) == 'Z') return true;
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace test_support
