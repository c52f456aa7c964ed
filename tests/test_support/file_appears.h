// Waiting in a test for a file that another process makes.
#pragma once

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

namespace test_support {

// Waits until `path` exists. Fails, naming it, if it has not appeared after
// `bound`, which is there only so that a failing test ends.
::testing::AssertionResult FileAppears(const std::filesystem::path& path,
                                       std::chrono::milliseconds bound);

}  // namespace test_support
