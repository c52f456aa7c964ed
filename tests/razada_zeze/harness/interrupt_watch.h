// Watching for an interrupt of the whole run (SIGINT or SIGTERM). The first
// one goes to the current InterruptWatch's action; when none is alive, the
// registered clean-ups run and the process exits. A second interrupt ends the
// process at once. One implementation per platform.
#pragma once

#include <functional>

#include "harness/interrupt_signal.h"

namespace harness {

class InterruptWatch {
 public:
  // The first watch of the process takes the interrupts away from every
  // thread started after it: create it before starting the case threads.
  // `on_interrupt` runs on the watch's own thread and must return quickly.
  explicit InterruptWatch(std::function<void(InterruptSignal)> on_interrupt);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
};

}  // namespace harness
