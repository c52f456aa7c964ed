// Hears SIGINT and SIGTERM: they are blocked in every thread and taken by one
// thread with sigwait, so no case's system call is ever cut short by a
// handler. Children get their own signal mask back when they are spawned.
#include <signal.h>

#include <system_error>
#include <thread>

#include "platform/interrupt_hearing.h"

namespace platform {

void HearInterrupts(void (*heard)(InterruptSignal signal)) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  if (int error = pthread_sigmask(SIG_BLOCK, &signals, nullptr)) {
    throw std::system_error(error, std::system_category(), "blocking SIGINT and SIGTERM");
  }
  std::thread([signals, heard] {
    for (;;) {
      int number = 0;
      if (sigwait(&signals, &number) != 0) continue;
      heard(number == SIGINT ? InterruptSignal::kInterrupt : InterruptSignal::kTerminate);
    }
  }).detach();
}

}  // namespace platform
