/*
 * Polls a condition every 10 ms until it holds or a deadline on the steady clock has passed.
 */
#include "bounded_wait.h"

#include <string>
#include <thread>

namespace test_support {

::testing::AssertionResult WaitUntil(std::string_view what, const std::function<bool()>& condition,
                                     std::chrono::milliseconds bound) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  // The condition is tested before the clock, so it is tried at least once even with a bound of
  // zero, and once more after the last sleep.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) {
      return ::testing::AssertionFailure()
             << std::string(what) << " did not happen within " << bound.count() << " ms";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ::testing::AssertionSuccess();
}

}  // namespace test_support
