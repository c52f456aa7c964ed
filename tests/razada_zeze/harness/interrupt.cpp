#include "harness/interrupt.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "harness/cleanup_registry.h"

namespace harness {
namespace {

// Holds the calling thread until the process exits.
[[noreturn]] void WaitForProcessExit() {
  std::mutex mutex;
  std::condition_variable never_notified;
  std::unique_lock lock(mutex);
  for (;;) never_notified.wait(lock);
}

}  // namespace

InterruptCleanup::InterruptCleanup(std::function<void()> action) {
  std::optional<CleanupRegistry::Id> id = ProcessCleanupRegistry().Add(std::move(action));
  // The run was interrupted and is ending: the action has just run, and this
  // case must start nothing more that would outlive the process.
  if (!id) WaitForProcessExit();
  id_ = *id;
}

InterruptCleanup::~InterruptCleanup() { ProcessCleanupRegistry().Remove(id_); }

}  // namespace harness
