#include "harness/cleanup_registry.h"

#include <utility>

namespace harness {
namespace {

void RunQuietly(const std::function<void()>& action) {
  try {
    action();
  } catch (...) {
    // The run is ending: the remaining actions matter more than this error.
  }
}

}  // namespace

std::optional<CleanupRegistry::Id> CleanupRegistry::Add(std::function<void()> action) {
  std::lock_guard lock(mutex_);
  if (closed_) {
    RunQuietly(action);
    return std::nullopt;
  }
  const Id id = next_id_++;
  actions_.emplace(id, std::move(action));
  return id;
}

void CleanupRegistry::Remove(Id id) {
  std::lock_guard lock(mutex_);
  actions_.erase(id);
}

void CleanupRegistry::RunAllAndClose() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& [id, action] : actions_) RunQuietly(action);
  actions_.clear();
}

CleanupRegistry& ProcessCleanupRegistry() {
  // Never destroyed: worker threads may still unregister while the process
  // exits.
  static auto* registry = new CleanupRegistry;
  return *registry;
}

}  // namespace harness
