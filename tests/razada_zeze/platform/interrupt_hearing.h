// Hearing the interrupts of the suite: SIGINT and SIGTERM on POSIX; on
// Windows Ctrl-C, Ctrl-Break and closing the console. One implementation per
// platform (interrupt_hearing_posix.cpp, interrupt_hearing_windows.cpp); what
// an interrupt does is the harness's (harness/interrupt.h).
#pragma once

namespace platform {

enum class InterruptSignal { kInterrupt, kTerminate };

// From now on the calling thread, and every thread it starts, holds the
// interrupts, and each one goes to `heard` on a thread that does nothing
// else (POSIX), or on the thread the console starts for it (Windows), so no
// system call of the suite is ever cut short by a handler. Called once.
// Throws std::system_error when the system refuses.
void HearInterrupts(void (*heard)(InterruptSignal signal));

}  // namespace platform
