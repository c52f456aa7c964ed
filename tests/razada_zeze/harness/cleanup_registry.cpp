// The registry of children and of what to remove, and the teardown that ends and
// removes them, whoever calls it.
#include "harness/cleanup_registry.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "platform/adopted_processes.h"

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;
using Id = unsigned long long;

// The registered ids kept before the first look for ended process groups.
constexpr std::size_t kFirstPrune = 1024;

struct Child {
  long long process_id;
  std::function<void()> kill;
};

struct Removal {
  std::string what;
  std::function<bool()> remove;
};

struct Registry {
  // Shared while a child or something to remove is created and registered; the teardown
  // takes it exclusively and never gives it back.
  std::shared_mutex creation;

  // Guards the registrations. The teardown holds it to the end, so no owner
  // unregisters (and reaps its child) while the teardown kills or reaps.
  std::mutex registrations;
  std::map<Id, Child> children;
  std::map<Id, Removal> removals;
  // The id of every child registered whose process group may still have a
  // member: the teardown counts a process in such a group as the case's own,
  // not as one a tool left behind. Pruned of ended groups whenever it has
  // doubled, so that it stays as small as the groups still alive.
  std::unordered_set<long long> started;
  std::size_t prune_at = kFirstPrune;
  Id next_id = 0;

  // Wakes the teardown's wait for its removals when it is shortened.
  std::mutex wake_mutex;
  std::condition_variable wake;
  bool shortened = false;

  std::atomic<bool> teardown_begun{false};
};

// Never destroyed: a teardown may run, and owners may unregister, while the
// process exits.
Registry& TheRegistry() {
  static auto* registry = new Registry;
  return *registry;
}

bool Shortened() {
  std::lock_guard lock(TheRegistry().wake_mutex);
  return TheRegistry().shortened;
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
// claims it first: a helper thread takes them in turn, and once the teardown
// is shortened its own thread takes those the helper has not reached.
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

// Runs the removals on a helper thread and waits for them, or for the
// teardown to be shortened: then this thread makes the attempts the helper
// has not made, and the removal the helper is in the middle of gets
// kRemovalGrace to finish.
std::vector<std::string> RemoveAll(std::vector<Removal> removals) {
  Registry& registry = TheRegistry();
  auto work = std::make_shared<RemovalWork>(std::move(removals));
  auto done = std::make_shared<bool>(false);  // guarded by wake_mutex
  try {
    std::thread([work, done, &registry] {
      while (work->AttemptNext()) {
      }
      std::lock_guard lock(registry.wake_mutex);
      *done = true;
      registry.wake.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the removals run here.
    *done = true;
  }
  {
    std::unique_lock lock(registry.wake_mutex);
    registry.wake.wait(lock, [&] { return *done || registry.shortened; });
  }
  while (work->AttemptNext()) {
  }
  std::unique_lock lock(registry.wake_mutex);
  registry.wake.wait_for(lock, kRemovalGrace, [&] { return *done; });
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

}  // namespace

CreationScope::CreationScope() : lock_(TheRegistry().creation) {}

KillOnInterrupt::KillOnInterrupt(long long process_id, std::function<void()> kill) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.registrations);
  id_ = registry.next_id++;
  registry.children.emplace(id_, Child{process_id, std::move(kill)});
  if (registry.started.size() >= registry.prune_at) {
    std::erase_if(registry.started, platform::ProcessGroupIsGone);
    registry.prune_at = std::max(kFirstPrune, 2 * registry.started.size());
  }
  registry.started.insert(process_id);
}

KillOnInterrupt::~KillOnInterrupt() {
  std::lock_guard lock(TheRegistry().registrations);
  TheRegistry().children.erase(id_);
}

RemoveOnInterrupt::RemoveOnInterrupt(std::string what, std::function<bool()> remove) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.registrations);
  id_ = registry.next_id++;
  registry.removals.emplace(id_, Removal{std::move(what), std::move(remove)});
}

RemoveOnInterrupt::~RemoveOnInterrupt() {
  std::lock_guard lock(TheRegistry().registrations);
  TheRegistry().removals.erase(id_);
}

Teardown TearDownRun() {
  Registry& registry = TheRegistry();
  // Whoever comes second waits for the first to end the process.
  if (registry.teardown_begun.exchange(true)) WaitForProcessExit();
  // Neither lock is ever released: the process ends after the teardown.
  registry.creation.lock();
  registry.registrations.lock();
  Teardown teardown;
  for (auto& [id, child] : registry.children) RunQuietly(child.kill);
  teardown.adopted_processes_ended = platform::EndChildProcesses(
      Clock::now() + kKillWait,
      [&registry](long long process_id) { return registry.started.contains(process_id); });
  std::vector<Removal> removals;
  for (auto& [id, removal] : registry.removals) removals.push_back(removal);
  teardown.not_removed = RemoveAll(std::move(removals));
  teardown.shortened = Shortened();
  return teardown;
}

bool TeardownBegun() { return TheRegistry().teardown_begun; }

void ShortenTeardown() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.wake_mutex);
  registry.shortened = true;
  registry.wake.notify_all();
}

std::size_t EndAdoptedProcesses() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.registrations);
  return platform::EndChildProcesses(Clock::now() + kKillWait, [&registry](long long process_id) {
    return registry.started.contains(process_id);
  });
}

std::optional<std::string> TeardownLine(const Teardown& teardown) {
  if (!teardown.shortened && teardown.not_removed.empty()) return std::nullopt;
  std::string line = teardown.shortened ? "second interrupt: " : "";
  if (teardown.not_removed.empty()) return line + "everything the cases made was removed";
  return line + "could not remove " + Join(teardown.not_removed);
}

}  // namespace harness
