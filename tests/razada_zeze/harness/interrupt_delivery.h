// Between the interrupt watch, which decides what an interrupt does, and the
// platform file that hears interrupts.
#pragma once

#include "harness/interrupt_signal.h"

namespace harness {

// Starts hearing interrupts, once per process. One implementation per
// platform; it calls DeliverInterrupt for each one it hears.
void ListenForInterruptsOnce();

// The first interrupt goes to the live watch's action, or, with none alive,
// runs the registered clean-ups and ends the process; a second interrupt ends
// the process at once.
void DeliverInterrupt(InterruptSignal signal);

}  // namespace harness
