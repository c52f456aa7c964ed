// A child process with its standard input at its end and both outputs on
// pipes, as the suite's runner needs it (frame/process.h), one
// implementation per platform (child_process_linux.cpp,
// child_process_windows.cpp): start it, wait until something happens, read
// what is ready, end what is left, reap it. The time bound, the grace period
// and what the result says are decided once, above, in frame/process.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform {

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

// A child could not be started, waited for or reaped. what() is the system's
// description of the call that failed, or what was wrong with the command.
class ChildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Told of every child that StartChild starts, so that its caller can end the
// child from another thread (as an interrupted run does).
class ChildHook {
 public:
  // Kept by the child for as long as what it stands for lasts.
  class Held {
   public:
    virtual ~Held() = default;
  };

  virtual ~ChildHook() = default;
  // Held while a child is started and registered, so that the two are one
  // step for whoever ends children from another thread.
  virtual std::unique_ptr<Held> HoldStart() = 0;
  // Registers the started child `process_id`; `kill` ends it with everything
  // it started. The child drops the registration just before it is reaped,
  // and calls nothing of the hook after that.
  virtual std::unique_ptr<Held> Register(long long process_id, std::function<void()> kill) = 0;
};

using RunClock = std::chrono::steady_clock;

enum class OutputStream { kStdout, kStderr };

// What one read of an output stream found.
struct ReadOutcome {
  enum class Kind {
    kBytes,         // `bytes` holds what was read
    kNothingReady,  // the stream is open, but nothing is there yet
    kEnd,           // every writer has closed the stream
    kError,         // reading failed; `error` is the system's description
  };
  Kind kind = Kind::kNothingReady;
  std::span<const char> bytes;  // valid until the next read of this child
  std::string error;

  static ReadOutcome Bytes(std::span<const char> bytes) { return {Kind::kBytes, bytes, {}}; }
  static ReadOutcome NothingReady() { return {}; }
  static ReadOutcome End() { return {Kind::kEnd, {}, {}}; }
  static ReadOutcome Error(std::string error) { return {Kind::kError, {}, std::move(error)}; }
};

// How a reaped child ended, and whether anything else of its group was
// still there when its group was ended.
struct ChildEnding {
  int exit_code = -1;
  std::optional<EndingSignal> signal;
  bool others_were_left = false;
};

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;  // ends the group and reaps, if not done yet

  // Returns once a stream has bytes or has ended, the child has exited, or
  // `until` has passed (no bound when empty); possibly earlier.
  virtual void WaitForActivity(std::optional<RunClock::time_point> until) = 0;
  // Never blocks. After kEnd or kError the stream is not read again.
  virtual ReadOutcome Read(OutputStream stream) = 0;
  virtual bool Exited() = 0;
  // Kills the child and everything it started that is still there.
  virtual void EndGroup() = 0;
  // Once the child has exited (or its group was ended): reaps it, then ends
  // whatever is left of its group and says whether anything was.
  virtual ChildEnding Finish() = 0;
};

// How long a wait for activity until `until` may last: milliseconds rounded
// up, so that it never ends before `until`, at most 1000 s (the caller waits
// again), 0 once `until` has passed, and -1 when there is no bound.
int WaitMilliseconds(std::optional<RunClock::time_point> until);

// Starts `command` with stdin at its end at once and both outputs on pipes,
// telling `hook` (when not null) of it. Throws ChildError when the child
// cannot be started; so do the waits and the reaping of the child.
std::unique_ptr<ChildProcess> StartChild(const Command& command, ChildHook* hook);

}  // namespace platform
