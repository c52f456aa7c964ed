// Where an interrupt of the run goes (SIGINT or SIGTERM; on Windows Ctrl-C,
// Ctrl-Break or closing the console): from HoldInterrupts on, interrupts are
// held and heard by one thread of their own, so no case's system call is ever
// cut short and no moment is left in which an interrupt would end the process
// by default. The first interrupt goes to the run's route, whose owner tears
// the run down (cleanup_registry.h), reports the cases that did not end and
// exits with 130 or 143; with no route alive, the teardown runs here. A
// second interrupt shortens the teardown.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/interrupt_hearing.h"

namespace harness {

using platform::InterruptSignal;

// 130 for an interrupt (Ctrl-C), 143 for a request to terminate: 128 plus the
// signal's number, as shells report a process ended by it.
int InterruptExitStatus(InterruptSignal signal);

std::string_view InterruptName(InterruptSignal signal);  // "SIGINT", "SIGTERM"

// The first step of RunMain, before the command line is read (main has only
// tuned the heap and checked DEZE_BINARY, starting no thread and no child):
// the calling thread, and every thread it starts from then on, holds the
// interrupts, and one thread hears them. Calling it again does nothing.
void HoldInterrupts();

// While one lives, the first interrupt goes to `receive` (on the hearing
// thread; it must return quickly), whose owner then calls TearDownRun,
// reports and exits. Should the owner not have begun within a second of a
// second interrupt, the teardown begins without it. With no route alive, the
// teardown runs on a thread of its own. Either way without the report, one
// line on standard error names the interrupt, and the process exits with its
// status.
class InterruptRoute {
 public:
  explicit InterruptRoute(std::function<void(InterruptSignal)> receive);
  ~InterruptRoute();
  InterruptRoute(const InterruptRoute&) = delete;
  InterruptRoute& operator=(const InterruptRoute&) = delete;
};

// The first interrupt, when a route took it: after its route has gone, the
// owner checks for an interrupt that came as the run ended.
std::optional<InterruptSignal> RoutedInterrupt();

}  // namespace harness
