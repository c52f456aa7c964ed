// Running a child process to completion with all three standard streams on
// pipes, under a time bound. The rest of the suite sees only this header.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "frame/byte_buffer.h"
#include "platform/child_process.h"

namespace frame {

// The command and what ends it are the platform's (platform/child_process.h).
using Command = platform::Command;
using EndingSignal = platform::EndingSignal;
using ChildHook = platform::ChildHook;

struct RunResult {
  int exit_code = -1;                  // signed 32-bit; -1 when the child ended without one
  std::optional<EndingSignal> signal;  // set when a signal ended the child
  ByteBuffer stdout_bytes;
  ByteBuffer stderr_bytes;
  // Processes the child started were still there after it exited: in its
  // process group (its job on Windows), or holding its streams open past a
  // grace period. They were killed; what they would have written later is
  // not in the streams.
  bool left_processes_behind = false;
};

// What a child had written when its run was given up.
struct SeenOutput {
  ByteBuffer stdout_bytes;
  ByteBuffer stderr_bytes;
};

// A child could not be started, waited for or read, ran past its time bound
// or wrote more than its limit. what() says which: the system's description
// of a failed call, "timed out after N s", "standard output exceeded N" (or
// standard error), or what memory could not hold a stream's bytes.
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  RunError(const std::string& what, std::shared_ptr<const SeenOutput> seen, bool timed_out)
      : std::runtime_error(what), seen_(std::move(seen)), timed_out_(timed_out) {}

  // What the child wrote before the run was given up for its time bound or
  // its output limit; null for other errors.
  const SeenOutput* seen() const { return seen_.get(); }
  // The run was given up for its time bound.
  bool timed_out() const { return timed_out_; }

 private:
  std::shared_ptr<const SeenOutput> seen_;  // shared: copying must not throw
  bool timed_out_ = false;
};

// Starts `command`, closes its stdin at once, drains stdout and stderr to the
// end, waits, ends whatever is left of the child's process group, and returns
// the result. A stream that cannot be read is a RunError. `timeout` zero means
// no bound; on expiry the child's whole process group is killed and RunError
// says so. Each stream is kept up to `max_output` bytes (zero: no limit); a
// stream that goes past it ends the run the same way, the RunError saying
// "standard output exceeded <max_output>". Either RunError holds what the
// child wrote until then. `hook`, when given, is told of the child.
RunResult Run(const Command& command, std::chrono::seconds timeout, std::size_t max_output = 0,
              ChildHook* hook = nullptr);

}  // namespace frame
