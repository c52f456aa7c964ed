// Waiting in a test for another process to end (POSIX).
#pragma once

#include <sys/types.h>

#include <chrono>

#include <gtest/gtest.h>

namespace test_support {

// Waits until process `pid` has ended: it is gone, or it is a zombie that
// only waits for whoever adopted it to reap it. Fails if it is still
// running after `bound`, which is there only so that a failing test ends.
::testing::AssertionResult WaitUntilProcessEnds(pid_t pid, std::chrono::milliseconds bound);

}  // namespace test_support
