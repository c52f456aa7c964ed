// What an interrupt of the run does (SIGINT or SIGTERM; on Windows Ctrl-C,
// Ctrl-Break or closing the console), in one place.
//
// From HoldInterrupts on, interrupts are held and heard by one thread of their
// own, so no case's system call is ever cut short and no moment is left in
// which an interrupt would end the process by default. The first interrupt
// tears the run down, in this order:
//   1. nothing more is created: a case that starts a child or a sandbox after
//      this point waits until the process ends (CreationScope);
//   2. every registered child's process group is killed (the job on Windows),
//      and so is every process the suite adopted (AdoptOrphanedDescendants);
//   3. they are waited for, at most kKillWait, and reaped;
//   4. every registered sandbox is removed;
//   5. the run reports the cases that did not end and exits with 130 or 143.
// A second interrupt shortens the teardown but never skips the kills: it stops
// waiting for a removal that hangs, makes one attempt for every sandbox not
// yet tried, and the report says in one line what could not be removed.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

enum class InterruptSignal { kInterrupt, kTerminate };

// 130 for an interrupt (Ctrl-C), 143 for a request to terminate: 128 plus the
// signal's number, as shells report a process ended by it.
int InterruptExitStatus(InterruptSignal signal);

std::string_view InterruptName(InterruptSignal signal);  // "SIGINT", "SIGTERM"

// How long the teardown waits for killed processes to end before it goes on.
// They end within milliseconds; the bound is for a machine so busy that the
// dying processes, or the suite itself, wait long for a core.
inline constexpr std::chrono::milliseconds kKillWait{2000};

// After a second interrupt, how long a removal under way gets to finish.
inline constexpr std::chrono::milliseconds kRemovalGrace{500};

// The first thing main does: the calling thread, and every thread it starts
// from then on, holds the interrupts, and one thread hears them. Calling it
// again does nothing.
void HoldInterrupts();

// Held around creating a child or sandbox and registering it, so the two are
// one step for the teardown: it waits for scopes in flight before it kills,
// and once it has begun, constructing a scope holds the thread until the
// process ends.
class CreationScope {
 public:
  CreationScope();
  CreationScope(const CreationScope&) = delete;
  CreationScope& operator=(const CreationScope&) = delete;

 private:
  std::shared_lock<std::shared_mutex> lock_;
};

// A started child, registered from its start until its owner is about to
// reap it. `kill` ends the child with everything it started; the teardown
// calls it at most once, never after the destructor has returned.
class KillOnInterrupt {
 public:
  KillOnInterrupt(long long process_id, std::function<void()> kill);
  ~KillOnInterrupt();
  KillOnInterrupt(const KillOnInterrupt&) = delete;
  KillOnInterrupt& operator=(const KillOnInterrupt&) = delete;

 private:
  unsigned long long id_;
};

// Something to remove, a sandbox, registered while it exists. `remove`
// returns whether it is gone; `what` names it in the report (a path).
// `remove` may still run, on a copy, after the destructor has returned.
class RemoveOnInterrupt {
 public:
  RemoveOnInterrupt(std::string what, std::function<bool()> remove);
  ~RemoveOnInterrupt();
  RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
  RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;

 private:
  unsigned long long id_;
};

// While one lives, the first interrupt goes to `receive` (on the hearing
// thread; it must return quickly), whose owner then calls TearDownRun,
// reports and exits. Should the owner not have begun within a second of a
// second interrupt, the teardown begins without it. With no route alive, the
// teardown runs on a thread of its own. Either way without the report, one
// line on standard error names the interrupt, and the process exits with its
// status.
class InterruptRoute {
 public:
  explicit InterruptRoute(std::function<void(InterruptSignal)> receive);
  ~InterruptRoute();
  InterruptRoute(const InterruptRoute&) = delete;
  InterruptRoute& operator=(const InterruptRoute&) = delete;
};

struct Teardown {
  bool shortened = false;                // a second interrupt came
  std::vector<std::string> not_removed;  // what a removal could not remove
  std::size_t adopted_processes_ended = 0;
};

// Steps 1 to 4 above. Runs once; the process must end after it, since
// nothing can be created any more.
Teardown TearDownRun();

// The line the report adds about the teardown: what could not be removed, and
// whether a second interrupt cut it short. None when all went to plan.
std::optional<std::string> TeardownLine(const Teardown& teardown);

// The first interrupt, when a route took it: after its route has gone, the
// owner checks for an interrupt that came as the run ended.
std::optional<InterruptSignal> RoutedInterrupt();

// At the normal end of a run, when every case's child has been reaped: ends
// and reaps what the suite adopted. Returns how many were still alive.
std::size_t EndAdoptedProcesses();

// Between this module and the platform file that hears interrupts.
namespace interrupt_platform {
void StartHearing();  // called once, by HoldInterrupts
void Heard(InterruptSignal signal);
}  // namespace interrupt_platform

}  // namespace harness
