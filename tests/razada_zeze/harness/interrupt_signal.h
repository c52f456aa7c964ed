// The interrupts the harness answers, and the exit status of each.
#pragma once

#include <string_view>

namespace harness {

enum class InterruptSignal { kInterrupt, kTerminate };

// 130 for an interrupt (Ctrl-C), 143 for a request to terminate: 128 plus the
// signal's number, as shells report a process ended by it.
int InterruptExitStatus(InterruptSignal signal);

std::string_view InterruptName(InterruptSignal signal);  // "SIGINT", "SIGTERM"

}  // namespace harness
