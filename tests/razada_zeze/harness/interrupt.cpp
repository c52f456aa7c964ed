// What the first and the second interrupt do, whichever platform heard them.
#include "harness/interrupt.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <utility>

#include "harness/child_processes.h"

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;
using Id = unsigned long long;

struct Child {
  long long process_id;
  std::function<void()> kill;
};

struct Removal {
  std::string what;
  std::function<bool()> remove;
};

struct State {
  // Shared while a child or sandbox is created and registered; the teardown
  // takes it exclusively and never gives it back.
  std::shared_mutex creation;

  // Guards the registrations. The teardown holds it to the end, so no owner
  // unregisters (and reaps its child) while the teardown kills or reaps.
  std::mutex registry;
  std::map<Id, Child> children;
  std::map<Id, Removal> removals;
  std::unordered_set<long long> started;  // every child process id registered
  Id next_id = 0;

  std::mutex route_mutex;
  std::function<void(InterruptSignal)> route;  // empty: no route alive
  int interrupts_heard = 0;
  std::optional<InterruptSignal> routed;  // the first interrupt, when a route took it

  std::mutex wake_mutex;
  std::condition_variable wake;
  bool second_interrupt = false;

  std::atomic<bool> teardown_begun{false};
};

// Never destroyed: interrupts may be heard, and owners may unregister, while
// the process exits.
State& TheState() {
  static auto* state = new State;
  return *state;
}

bool SecondInterruptHeard() {
  std::lock_guard lock(TheState().wake_mutex);
  return TheState().second_interrupt;
}

template <typename Action>
auto RunQuietly(const Action& action) -> decltype(action()) {
  try {
    return action();
  } catch (...) {
    // The run is ending: the other clean-ups matter more than this error.
    return decltype(action())();
  }
}

// The removals of one teardown, each attempted once by whichever thread
// claims it first: a helper thread takes them in turn, and after a second
// interrupt the teardown's own thread takes those the helper has not reached.
class RemovalWork {
 public:
  explicit RemovalWork(std::vector<Removal> removals)
      : removals_(std::move(removals)), outcomes_(new std::atomic<Outcome>[removals_.size()]) {
    for (std::size_t i = 0; i < removals_.size(); ++i) outcomes_[i] = Outcome::kNotTried;
  }

  // Returns false when every removal has been claimed.
  bool AttemptNext() {
    const std::size_t index = next_++;
    if (index >= removals_.size()) return false;
    outcomes_[index] = Outcome::kUnderWay;
    const bool removed = RunQuietly(removals_[index].remove);
    outcomes_[index] = removed ? Outcome::kRemoved : Outcome::kFailed;
    return true;
  }

  // What failed, and what is still under way (a removal that hangs).
  std::vector<std::string> NotRemoved() const {
    std::vector<std::string> left;
    for (std::size_t i = 0; i < removals_.size(); ++i) {
      if (outcomes_[i] != Outcome::kRemoved) left.push_back(removals_[i].what);
    }
    return left;
  }

 private:
  enum class Outcome { kNotTried, kUnderWay, kRemoved, kFailed };

  std::vector<Removal> removals_;
  std::unique_ptr<std::atomic<Outcome>[]> outcomes_;
  std::atomic<std::size_t> next_{0};
};

// Runs the removals on a helper thread and waits for them, or for a second
// interrupt: then this thread makes the attempts the helper has not made, and
// the removal the helper is in the middle of gets kRemovalGrace to finish.
std::vector<std::string> RemoveAll(std::vector<Removal> removals) {
  auto work = std::make_shared<RemovalWork>(std::move(removals));
  auto done = std::make_shared<bool>(false);  // guarded by wake_mutex
  try {
    std::thread([work, done] {
      while (work->AttemptNext()) {
      }
      std::lock_guard lock(TheState().wake_mutex);
      *done = true;
      TheState().wake.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the removals run here.
    *done = true;
  }
  {
    std::unique_lock lock(TheState().wake_mutex);
    TheState().wake.wait(lock, [&] { return *done || TheState().second_interrupt; });
  }
  while (work->AttemptNext()) {
  }
  std::unique_lock lock(TheState().wake_mutex);
  TheState().wake.wait_for(lock, kRemovalGrace, [&] { return *done; });
  return work->NotRemoved();
}

std::string Join(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) joined += (joined.empty() ? "" : ", ") + text;
  return joined;
}

[[noreturn]] void WaitForProcessExit() {
  std::mutex mutex;
  std::condition_variable never_notified;
  std::unique_lock lock(mutex);
  for (;;) never_notified.wait(lock);
}

// The teardown without the report of a run, which says why on standard
// error (stdout may hold a report that must stay intact).
// Whatever fails on the way is said in one line; the process ends all the same.
[[noreturn]] void TearDownAndExit(InterruptSignal signal, const std::string& why) noexcept {
  try {
    const Teardown teardown = TearDownRun();
    std::string lines = "interrupted by " + std::string(InterruptName(signal)) + "; " + why + "\n";
    if (std::optional<std::string> line = TeardownLine(teardown)) lines += *line + "\n";
    std::fputs(lines.c_str(), stderr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "interrupted by %s; the teardown failed: %s\n",
                 InterruptName(signal).data(), error.what());
  } catch (...) {
    std::fprintf(stderr, "interrupted by %s; the teardown failed\n", InterruptName(signal).data());
  }
  std::_Exit(InterruptExitStatus(signal));
}

// On a thread of its own, so the hearing thread stays free for a second
// interrupt.
void StartTearDownAndExit(InterruptSignal signal, std::string why,
                          std::chrono::milliseconds first_wait) {
  auto tear_down = [signal, why = std::move(why), first_wait] {
    const auto deadline = Clock::now() + first_wait;
    while (!TheState().teardown_begun && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    TearDownAndExit(signal, why);
  };
  try {
    std::thread(tear_down).detach();
  } catch (const std::system_error&) {
    tear_down();
  }
}

}  // namespace

int InterruptExitStatus(InterruptSignal signal) {
  return signal == InterruptSignal::kInterrupt ? 130 : 143;
}

std::string_view InterruptName(InterruptSignal signal) {
  return signal == InterruptSignal::kInterrupt ? "SIGINT" : "SIGTERM";
}

void HoldInterrupts() {
  static std::once_flag started;
  std::call_once(started, interrupt_platform::StartHearing);
}

CreationScope::CreationScope() : lock_(TheState().creation) {}

KillOnInterrupt::KillOnInterrupt(long long process_id, std::function<void()> kill) {
  State& state = TheState();
  std::lock_guard lock(state.registry);
  id_ = state.next_id++;
  state.children.emplace(id_, Child{process_id, std::move(kill)});
  state.started.insert(process_id);
}

KillOnInterrupt::~KillOnInterrupt() {
  std::lock_guard lock(TheState().registry);
  TheState().children.erase(id_);
}

RemoveOnInterrupt::RemoveOnInterrupt(std::string what, std::function<bool()> remove) {
  State& state = TheState();
  std::lock_guard lock(state.registry);
  id_ = state.next_id++;
  state.removals.emplace(id_, Removal{std::move(what), std::move(remove)});
}

RemoveOnInterrupt::~RemoveOnInterrupt() {
  std::lock_guard lock(TheState().registry);
  TheState().removals.erase(id_);
}

InterruptRoute::InterruptRoute(std::function<void(InterruptSignal)> receive) {
  HoldInterrupts();
  std::lock_guard lock(TheState().route_mutex);
  TheState().route = std::move(receive);
}

InterruptRoute::~InterruptRoute() {
  std::lock_guard lock(TheState().route_mutex);
  TheState().route = nullptr;
}

std::optional<InterruptSignal> RoutedInterrupt() {
  std::lock_guard lock(TheState().route_mutex);
  return TheState().routed;
}

Teardown TearDownRun() {
  State& state = TheState();
  // Whoever comes second waits for the first to end the process.
  if (state.teardown_begun.exchange(true)) WaitForProcessExit();
  // Neither lock is ever released: the process ends after the teardown.
  state.creation.lock();
  state.registry.lock();
  Teardown teardown;
  for (auto& [id, child] : state.children) RunQuietly(child.kill);
  teardown.adopted_processes_ended = EndChildProcesses(
      Clock::now() + kKillWait,
      [&state](long long process_id) { return state.started.contains(process_id); });
  std::vector<Removal> removals;
  for (auto& [id, removal] : state.removals) removals.push_back(removal);
  teardown.not_removed = RemoveAll(std::move(removals));
  teardown.shortened = SecondInterruptHeard();
  return teardown;
}

std::size_t EndAdoptedProcesses() {
  State& state = TheState();
  std::lock_guard lock(state.registry);
  return EndChildProcesses(Clock::now() + kKillWait, [&state](long long process_id) {
    return state.started.contains(process_id);
  });
}

std::optional<std::string> TeardownLine(const Teardown& teardown) {
  if (!teardown.shortened && teardown.not_removed.empty()) return std::nullopt;
  std::string line = teardown.shortened ? "second interrupt: " : "";
  if (teardown.not_removed.empty()) return line + "every sandbox was removed";
  return line + "could not remove " + Join(teardown.not_removed);
}

namespace interrupt_platform {

void Heard(InterruptSignal signal) {
  State& state = TheState();
  std::lock_guard route_lock(state.route_mutex);
  if (++state.interrupts_heard > 1) {
    {
      std::lock_guard lock(state.wake_mutex);
      state.second_interrupt = true;
      state.wake.notify_all();
    }
    // Should the route's owner not begin the teardown soon (stuck writing the
    // report to a full pipe), it begins here.
    if (state.routed) {
      StartTearDownAndExit(*state.routed, "the report could not be finished",
                           std::chrono::seconds(1));
    }
    return;
  }
  if (state.route) {
    state.routed = signal;
    state.route(signal);
    return;
  }
  // No case is running: the command line is being read, or the report written.
  StartTearDownAndExit(signal, "no case was running", std::chrono::milliseconds(0));
}

}  // namespace interrupt_platform
}  // namespace harness
