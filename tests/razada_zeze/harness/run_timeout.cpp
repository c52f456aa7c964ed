/*
 * Keeps one process-wide number of seconds in an atomic, so threads can read it without a lock.
 */
#include "harness/run_timeout.h"

#include <atomic>

#include "harness/run_main.h"

namespace harness {
namespace {

std::atomic<int> run_timeout_seconds{kDefaultRunTimeoutSeconds};

}  // namespace

void SetRunTimeoutSeconds(int seconds) { run_timeout_seconds.store(seconds); }

int RunTimeoutSeconds() { return run_timeout_seconds.load(); }

}  // namespace harness
