// What an interrupt does, whichever platform heard it.
#include "harness/interrupt_watch.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "harness/cleanup_registry.h"
#include "harness/interrupt_delivery.h"

namespace harness {
namespace {

struct WatchState {
  std::mutex mutex;
  std::function<void(InterruptSignal)> on_interrupt;  // empty: no watch alive
  std::atomic<bool> interrupted{false};
};

// Never destroyed: interrupts may be heard while the process exits.
WatchState& State() {
  static auto* state = new WatchState;
  return *state;
}

}  // namespace

void DeliverInterrupt(InterruptSignal signal) {
  if (State().interrupted.exchange(true)) std::_Exit(InterruptExitStatus(signal));
  std::lock_guard lock(State().mutex);
  if (!State().on_interrupt) {
    ProcessCleanupRegistry().RunAllAndClose();
    std::_Exit(InterruptExitStatus(signal));
  }
  State().on_interrupt(signal);
}

InterruptWatch::InterruptWatch(std::function<void(InterruptSignal)> on_interrupt) {
  ListenForInterruptsOnce();
  std::lock_guard lock(State().mutex);
  State().on_interrupt = std::move(on_interrupt);
}

InterruptWatch::~InterruptWatch() {
  std::lock_guard lock(State().mutex);
  State().on_interrupt = nullptr;
}

}  // namespace harness
