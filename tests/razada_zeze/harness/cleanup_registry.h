// The actions behind harness::InterruptCleanup. When the run is interrupted
// the harness runs every registered action once and closes the registry; from
// then on nothing can register for later.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace harness {

class CleanupRegistry {
 public:
  using Id = unsigned long long;

  // Registers `action` and returns its id. When the registry is closed, runs
  // `action` at once instead and returns nothing.
  std::optional<Id> Add(std::function<void()> action);

  // Unregisters; waits while the actions are running, so an action never runs
  // after Remove has returned.
  void Remove(Id id);

  // Runs every registered action once, in the order of registration, and
  // closes the registry. An action that throws does not stop the others.
  void RunAllAndClose();

 private:
  std::mutex mutex_;
  std::map<Id, std::function<void()>> actions_;
  Id next_id_ = 0;
  bool closed_ = false;
};

// The registry that InterruptCleanup uses, alive until the process ends.
CleanupRegistry& ProcessCleanupRegistry();

}  // namespace harness
