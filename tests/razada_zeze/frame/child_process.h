// What the runner needs of a started child, one implementation per platform
// (process_linux.cpp, process_windows.cpp): start it, wait until something
// happens, read what is ready, end what is left, reap it. The time bound, the
// grace period and what the result says are decided once, in process.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "frame/process.h"

namespace frame {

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
// still there when the runner ended the group.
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
// telling `hook` (when not null) of it. Throws RunError when the child cannot
// be started.
std::unique_ptr<ChildProcess> StartChild(const Command& command, ChildHook* hook);

// For the runner's own tests: while an object of this class lives, every
// child that Run starts is handed to `wrap`, and Run talks to what it
// returns. Set it up while no run is under way.
class ScopedChildWrapper {
 public:
  using Wrap = std::function<std::unique_ptr<ChildProcess>(std::unique_ptr<ChildProcess>)>;
  explicit ScopedChildWrapper(Wrap wrap);
  ~ScopedChildWrapper();
  ScopedChildWrapper(const ScopedChildWrapper&) = delete;
  ScopedChildWrapper& operator=(const ScopedChildWrapper&) = delete;
};

}  // namespace frame
