/*
 * Maps each signal to its status and name; anything but kInterrupt is treated as a termination
 * request.
 */
#include "harness/interrupt_signal.h"

namespace harness {

int InterruptExitStatus(InterruptSignal signal) {
  return signal == InterruptSignal::kInterrupt ? 130 : 143;
}

std::string_view InterruptName(InterruptSignal signal) {
  return signal == InterruptSignal::kInterrupt ? "SIGINT" : "SIGTERM";
}

}  // namespace harness
