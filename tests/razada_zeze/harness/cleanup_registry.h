// What an interrupted run must end and remove, and the teardown that does it.
//
// Children and what cases create (a directory, say) are registered while
// they exist. The teardown, once it has begun, does in this order:
//   1. nothing more is created: a case that starts a child or creates
//      something after this point waits until the process ends
//      (CreationScope);
//   2. every registered child's process group is killed (the job on Windows),
//      and so is every process the suite adopted
//      (platform::AdoptOrphanedDescendants);
//   3. they are waited for, at most kKillWait, and reaped;
//   4. everything registered for removal is removed.
// Shortened (a second interrupt), it never skips the kills: it stops waiting
// for a removal that hangs, makes one attempt for every removal not yet
// tried, and says what could not be removed.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace harness {

// How long the teardown waits for killed processes to end before it goes on.
// They end within milliseconds; the bound is for a machine so busy that the
// dying processes, or the suite itself, wait long for a core.
inline constexpr std::chrono::milliseconds kKillWait{2000};

// After the teardown was shortened, how long a removal under way gets to
// finish.
inline constexpr std::chrono::milliseconds kRemovalGrace{500};

// Held around creating a child or anything to remove and registering it, so the two are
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

// Something to remove, registered while it exists. `remove`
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

struct Teardown {
  bool shortened = false;                // ShortenTeardown was called
  std::vector<std::string> not_removed;  // what a removal could not remove
  std::size_t adopted_processes_ended = 0;
};

// Steps 1 to 4 above. Runs once: a second caller waits for the process to
// end. The process must end after it, since nothing can be created any more.
Teardown TearDownRun();

// Whether TearDownRun has been called.
bool TeardownBegun();

// Shortens the teardown, under way or to come (a second interrupt).
void ShortenTeardown();

// The line the report adds about the teardown: what could not be removed, and
// whether it was shortened. None when all went to plan.
std::optional<std::string> TeardownLine(const Teardown& teardown);

// At the normal end of a run, when every case's child has been reaped: ends
// and reaps what the suite adopted. Returns how many were still alive.
std::size_t EndAdoptedProcesses();

}  // namespace harness
