// Waiting in a test for a condition that another process or thread brings
// about, never for a fixed time: a busy machine may take long.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include <gtest/gtest.h>

namespace test_support {

// Checks `condition` until it holds. A failure, saying `what` did not happen
// within `bound`, when it still does not hold after `bound`, which is there
// only so that a failing test ends.
::testing::AssertionResult WaitUntil(std::string_view what, const std::function<bool()>& condition,
                                     std::chrono::milliseconds bound);

}  // namespace test_support
