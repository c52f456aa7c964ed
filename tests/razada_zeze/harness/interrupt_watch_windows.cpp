// The console runs the control handler on a thread of its own for each
// event: Ctrl-C is the interrupt, Ctrl-Break and closing the console ask the
// suite to terminate.
#include <windows.h>

#include <mutex>
#include <system_error>

#include "harness/interrupt_delivery.h"

namespace harness {
namespace {

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  DeliverInterrupt(event == CTRL_C_EVENT ? InterruptSignal::kInterrupt
                                         : InterruptSignal::kTerminate);
  // The system ends the process as soon as a close handler returns: wait for
  // the run to end it first.
  if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void ListenForInterruptsOnce() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    if (!SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
      throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                              "installing the console control handler");
    }
  });
}

}  // namespace harness
