// The signals are blocked in every thread and taken by one thread with
// sigwait, so no case's system call is ever cut short by a handler. Children
// get their own signal mask back when they are spawned.
#include <signal.h>

#include <mutex>
#include <system_error>
#include <thread>

#include "harness/interrupt_delivery.h"

namespace harness {
namespace {

sigset_t InterruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

[[noreturn]] void WatchSignals(sigset_t signals) {
  for (;;) {
    int number = 0;
    if (sigwait(&signals, &number) != 0) continue;
    DeliverInterrupt(number == SIGINT ? InterruptSignal::kInterrupt : InterruptSignal::kTerminate);
  }
}

}  // namespace

void ListenForInterruptsOnce() {
  static std::once_flag started;
  std::call_once(started, [] {
    sigset_t signals = InterruptSignals();
    if (int error = pthread_sigmask(SIG_BLOCK, &signals, nullptr)) {
      throw std::system_error(error, std::system_category(), "blocking SIGINT and SIGTERM");
    }
    std::thread(WatchSignals, signals).detach();
  });
}

}  // namespace harness
