// The signals are blocked in every thread and taken by one thread with
// sigwait, so no case's system call is ever cut short by a handler. Children
// get their own signal mask back when they are spawned.
#include <signal.h>

#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "harness/cleanup_registry.h"
#include "harness/interrupt_watch.h"

namespace harness {
namespace {

struct WatchState {
  std::mutex mutex;
  std::function<void(InterruptSignal)> on_interrupt;  // empty: no watch alive
};

// Never destroyed: the watch thread lives until the process exits.
WatchState& State() {
  static auto* state = new WatchState;
  return *state;
}

sigset_t InterruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

[[noreturn]] void WatchSignals(sigset_t signals) {
  bool interrupted = false;
  for (;;) {
    int number = 0;
    if (sigwait(&signals, &number) != 0) continue;
    const InterruptSignal signal =
        number == SIGINT ? InterruptSignal::kInterrupt : InterruptSignal::kTerminate;
    if (interrupted) std::_Exit(InterruptExitStatus(signal));
    interrupted = true;
    std::lock_guard lock(State().mutex);
    if (State().on_interrupt) {
      State().on_interrupt(signal);
    } else {
      ProcessCleanupRegistry().RunAllAndClose();
      std::_Exit(InterruptExitStatus(signal));
    }
  }
}

void StartWatchThreadOnce() {
  static std::once_flag started;
  std::call_once(started, [] {
    sigset_t signals = InterruptSignals();
    if (int error = pthread_sigmask(SIG_BLOCK, &signals, nullptr)) {
      throw std::system_error(error, std::system_category(), "blocking SIGINT and SIGTERM");
    }
    std::thread(WatchSignals, signals).detach();
  });
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void(InterruptSignal)> on_interrupt) {
  StartWatchThreadOnce();
  std::lock_guard lock(State().mutex);
  State().on_interrupt = std::move(on_interrupt);
}

InterruptWatch::~InterruptWatch() {
  std::lock_guard lock(State().mutex);
  State().on_interrupt = nullptr;
}

}  // namespace harness
