// The console runs the control handler on a thread of its own for each
// event: Ctrl-C is the interrupt, Ctrl-Break and closing the console ask the
// suite to terminate.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <utility>

#include "harness/cleanup_registry.h"
#include "harness/interrupt_watch.h"

namespace harness {
namespace {

struct WatchState {
  std::mutex mutex;
  std::function<void(InterruptSignal)> on_interrupt;  // empty: no watch alive
  std::atomic<bool> interrupted{false};
};

// Never destroyed: a handler may run while the process exits.
WatchState& State() {
  static auto* state = new WatchState;
  return *state;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  const InterruptSignal signal =
      event == CTRL_C_EVENT ? InterruptSignal::kInterrupt : InterruptSignal::kTerminate;
  if (State().interrupted.exchange(true)) std::_Exit(InterruptExitStatus(signal));
  {
    std::lock_guard lock(State().mutex);
    if (!State().on_interrupt) {
      ProcessCleanupRegistry().RunAllAndClose();
      std::_Exit(InterruptExitStatus(signal));
    }
    State().on_interrupt(signal);
  }
  // The system ends the process as soon as a close handler returns: wait for
  // the run to end it first.
  if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
  return TRUE;
}

void InstallHandlerOnce() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    if (!SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
      throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                              "installing the console control handler");
    }
  });
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void(InterruptSignal)> on_interrupt) {
  InstallHandlerOnce();
  std::lock_guard lock(State().mutex);
  State().on_interrupt = std::move(on_interrupt);
}

InterruptWatch::~InterruptWatch() {
  std::lock_guard lock(State().mutex);
  State().on_interrupt = nullptr;
}

}  // namespace harness
