// Hears the console's events: the console runs the control handler on a
// thread of its own for each one. Ctrl-C is the interrupt; Ctrl-Break and
// closing the console ask the suite to terminate.
#include <windows.h>

#include <system_error>

#include "platform/interrupt_hearing.h"

namespace platform {
namespace {

// Set once, before the handler is installed.
void (*heard_by)(InterruptSignal signal) = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  heard_by(event == CTRL_C_EVENT ? InterruptSignal::kInterrupt : InterruptSignal::kTerminate);
  // The system ends the process as soon as a close handler returns: wait for
  // the teardown to end it first.
  if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void HearInterrupts(void (*heard)(InterruptSignal signal)) {
  heard_by = heard;
  if (!SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "installing the console control handler");
  }
}

}  // namespace platform
