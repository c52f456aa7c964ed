// Running a child process to completion with all three standard streams on
// pipes, under a time bound. The rest of the suite sees only this header.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace frame {

struct Command {
  // A bare name is looked up on PATH; a relative path with a directory part is
  // taken from the suite's working directory, not the child's.
  std::string program;
  std::vector<std::string> args;  // each reaches the child as one argument
  // Set on the child only, over the suite's inherited environment.
  std::vector<std::pair<std::string, std::string>> env_overrides;
  std::optional<std::string> working_directory;
};

// The signal that ended a child (POSIX only).
struct EndingSignal {
  int number = 0;
  std::string name;  // "SIGKILL"
};

struct RunResult {
  int exit_code = -1;  // signed 32-bit; -1 when the child ended without one
  std::optional<EndingSignal> signal;  // set when a signal ended the child
  std::string stdout_bytes;
  std::string stderr_bytes;
  // The child exited but processes it left behind held its streams open; they
  // were killed after a grace period and reading stopped.
  bool left_processes_behind = false;
};

// A child could not be started, waited for, or ran past its time bound.
// what() is the system's description of the cause.
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Starts `command`, closes its stdin at once, drains stdout and stderr to the
// end, waits, and returns the result. `timeout` zero means no bound; on expiry
// the child's whole process group is killed and RunError says so.
RunResult Run(const Command& command, std::chrono::seconds timeout);

}  // namespace frame
