// Hears SIGINT, SIGTERM and SIGHUP: they are blocked in every thread and
// taken by one thread with sigwait, so no case's system call is ever cut
// short by a handler. Children get an empty signal mask and default handling
// of SIGPIPE back when they are spawned.
#include <signal.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/interrupt_hearing.h"

namespace platform {

void HearInterrupts(void (*heard)(InterruptSignal signal)) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  if (int error = pthread_sigmask(SIG_BLOCK, &signals, nullptr)) {
    throw std::system_error(error, std::system_category(), "blocking SIGINT, SIGTERM and SIGHUP");
  }
  if (::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
    throw std::system_error(errno, std::system_category(), "ignoring SIGPIPE");
  }
  std::thread([signals, heard] {
    for (;;) {
      int number = 0;
      if (sigwait(&signals, &number) != 0) continue;
      switch (number) {
        case SIGINT:
          heard(InterruptSignal::kInterrupt);
          break;
        case SIGTERM:
          heard(InterruptSignal::kTerminate);
          break;
        default:
          heard(InterruptSignal::kHangUp);
      }
    }
  }).detach();
}

}  // namespace platform
