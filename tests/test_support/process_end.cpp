/*
 * Waits through WaitUntil until a process is gone or a zombie, asking kill about the first and
 * /proc about the second.
 */
#include "process_end.h"

#include <signal.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>

#include "bounded_wait.h"
#include "platform/proc_stat_linux.h"

namespace test_support {
namespace {

// The state letter of /proc/PID/stat; '\0' when there is none to read.
char StateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // The process may vanish between the kill check and this read. The '\0' then is not 'Z', and the
  // next poll finds the process gone.
  if (!std::getline(stat, line)) return '\0';
  const std::optional<platform::ProcStat> parsed = platform::ParseProcStat(line);
  return parsed ? parsed->state : '\0';
}

}  // namespace

::testing::AssertionResult WaitUntilProcessEnds(pid_t pid, std::chrono::milliseconds bound) {
  // Signal 0 sends nothing and only checks the pid. An error other than ESRCH, such as EPERM, does
  // not mean that the process is gone. A zombie still has its pid, so only its state letter shows
  // that it has ended.
  return WaitUntil(
      "the end of process " + std::to_string(pid),
      [pid] { return (::kill(pid, 0) != 0 && errno == ESRCH) || StateOf(pid) == 'Z'; }, bound);
}

}  // namespace test_support
