// Work to undo when the run is interrupted (SIGINT, SIGTERM): kill a running
// child's process group, remove a sandbox. An action is registered for the
// lifetime of its InterruptCleanup; the harness runs every registered action
// once, before it exits on an interrupt. An InterruptCleanup created after
// that runs its action at once and holds its thread until the process has
// exited, so a case starts nothing that would outlive the run.
#pragma once

#include <functional>

namespace harness {

class InterruptCleanup {
 public:
  explicit InterruptCleanup(std::function<void()> action);
  ~InterruptCleanup();  // unregisters; waits while the action is running
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

 private:
  unsigned long long id_;
};

}  // namespace harness
