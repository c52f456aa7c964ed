// The runner's platform-neutral half: the time bound, the grace period for
// processes the child left behind, the reading loop over both streams and
// what the result says. The platform files only start, wait for, read from
// and end children.
#include "frame/process.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/size_text.h"
#include "frame/child_wrapper.h"

namespace frame {
namespace {

using platform::ChildEnding;
using platform::ChildProcess;
using platform::OutputStream;
using platform::ReadOutcome;
using platform::RunClock;

// After the child has exited, how long processes it left behind may keep its
// output streams open before they are killed and reading stops.
constexpr std::chrono::milliseconds kGracePeriod{200};

// More than a pipe holds unless its writer enlarged it.
constexpr std::size_t kDrainLimit = 4 * 1024 * 1024;

// A pipe holds 64 KiB by default, so one read rarely brings more.
constexpr std::size_t kReadChunk = 64 * 1024;

std::mutex wrap_mutex;
ScopedChildWrapper::Wrap child_wrap;  // guarded by wrap_mutex

std::unique_ptr<ChildProcess> WrappedForTests(std::unique_ptr<ChildProcess> child) {
  std::lock_guard lock(wrap_mutex);
  return child_wrap ? child_wrap(std::move(child)) : std::move(child);
}

const char* StreamName(OutputStream which) {
  return which == OutputStream::kStdout ? "standard output" : "standard error";
}

// One output stream as the runner collects it.
struct Collected {
  Collected(OutputStream which, std::size_t limit) : which(which), limit(limit) {}

  OutputStream which;
  std::size_t limit;  // zero: none
  ByteBuffer bytes;
  bool open = true;
  bool overflowed = false;  // the bytes past the limit were not kept

  // Room for the next read, straight into `bytes`: a copy through a buffer
  // of its own would cost as much again as the read.
  std::span<char> Room() {
    try {
      return bytes.RoomAtEnd(kReadChunk);
    } catch (const base::MemoryError& error) {
      throw RunError(std::string("could not keep the child's ") + StreamName(which) + ": " +
                     error.what());
    }
  }

  // Keeps `count` bytes that a read put into the room, up to the limit.
  void Keep(std::size_t count) {
    if (limit != 0 && count > limit - bytes.size()) {
      count = limit - bytes.size();
      overflowed = true;
    }
    bytes.Extend(count);
  }

  // One read of whatever is ready; returns whether bytes came. A failed read
  // is a run error: counting the stream as empty could pass a case on output
  // that was never seen.
  bool ReadOnce(ChildProcess& child) {
    ReadOutcome outcome = child.Read(which, Room());
    switch (outcome.kind) {
      case ReadOutcome::Kind::kBytes:
        Keep(outcome.bytes.size());
        return true;
      case ReadOutcome::Kind::kNothingReady:
        return false;
      case ReadOutcome::Kind::kEnd:
        open = false;
        return false;
      case ReadOutcome::Kind::kError:
        throw RunError(outcome.error);
    }
    return false;
  }

  // Takes what the pipe holds now, without waiting for more. Bounded, since
  // a writer still running may keep it filled.
  void Drain(ChildProcess& child) {
    const std::size_t before = bytes.size();
    while (open && !overflowed && bytes.size() - before < kDrainLimit && ReadOnce(child)) {
    }
  }
};

std::optional<RunClock::time_point> Earlier(std::optional<RunClock::time_point> a,
                                            std::optional<RunClock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// Ends the child's group and gives the run up with `reason`, keeping what it
// wrote until then for the log, also what the pipes still hold.
[[noreturn]] void GiveUp(ChildProcess& child, const std::string& reason, Collected& out,
                         Collected& err, bool timed_out = false) {
  out.Drain(child);
  err.Drain(child);
  child.EndGroup();
  child.Finish();
  auto seen = std::make_shared<SeenOutput>();
  seen->stdout_bytes = std::move(out.bytes);
  seen->stderr_bytes = std::move(err.bytes);
  throw RunError(reason, std::move(seen), timed_out);
}

// Gives the run up when a stream went past its limit.
void CheckLimits(ChildProcess& child, Collected& out, Collected& err) {
  for (const Collected* stream : {&out, &err}) {
    if (stream->overflowed) {
      GiveUp(child,
             std::string(StreamName(stream->which)) + " exceeded " + base::SizeText(stream->limit),
             out, err);
    }
  }
}

}  // namespace

ScopedChildWrapper::ScopedChildWrapper(Wrap wrap) {
  std::lock_guard lock(wrap_mutex);
  child_wrap = std::move(wrap);
}

ScopedChildWrapper::~ScopedChildWrapper() {
  std::lock_guard lock(wrap_mutex);
  child_wrap = nullptr;
}

namespace {

RunResult RunChild(const Command& command, std::chrono::seconds timeout, std::size_t max_output,
                   ChildHook* hook) {
  const RunClock::time_point started = RunClock::now();
  std::unique_ptr<ChildProcess> child = WrappedForTests(platform::StartChild(command, hook));
  std::optional<RunClock::time_point> run_deadline;
  if (timeout.count() > 0) run_deadline = started + timeout;

  RunResult result;
  Collected out(OutputStream::kStdout, max_output);
  Collected err(OutputStream::kStderr, max_output);
  bool exited = false;
  std::optional<RunClock::time_point> grace_deadline;
  while (!exited || out.open || err.open) {
    const RunClock::time_point now = RunClock::now();
    if (run_deadline && *run_deadline <= now) {
      GiveUp(*child, "timed out after " + std::to_string(timeout.count()) + " s", out, err,
             /*timed_out=*/true);
    }
    if (grace_deadline && *grace_deadline <= now) {
      // Whatever was written is kept, however late the reader comes; only a
      // stream still held open after that was held by processes left behind.
      out.Drain(*child);
      err.Drain(*child);
      result.left_processes_behind = out.open || err.open;
      child->EndGroup();
      // What they wrote between the drain and their end.
      out.Drain(*child);
      err.Drain(*child);
      CheckLimits(*child, out, err);
      break;
    }
    child->WaitForActivity(Earlier(run_deadline, grace_deadline));
    for (Collected* stream : {&out, &err}) {
      if (stream->open) stream->ReadOnce(*child);
    }
    CheckLimits(*child, out, err);
    if (!exited && child->Exited()) {
      exited = true;
      grace_deadline = RunClock::now() + kGracePeriod;
    }
  }
  // Streams at their end, or the grace period over: nothing of the child's
  // group may outlive the run.
  const ChildEnding ending = child->Finish();
  result.exit_code = ending.exit_code;
  result.signal = ending.signal;
  result.left_processes_behind |= ending.others_were_left;
  result.stdout_bytes = std::move(out.bytes);
  result.stderr_bytes = std::move(err.bytes);
  return result;
}

}  // namespace

RunResult Run(const Command& command, std::chrono::seconds timeout, std::size_t max_output,
              ChildHook* hook) {
  try {
    return RunChild(command, timeout, max_output, hook);
  } catch (const platform::ChildError& error) {
    throw RunError(error.what());
  }
}

}  // namespace frame
