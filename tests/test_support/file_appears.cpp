/*
 * Waits for a path to exist by giving WaitUntil an existence check and a description that names
 * the path.
 */
#include "file_appears.h"

#include "bounded_wait.h"

namespace test_support {

::testing::AssertionResult FileAppears(const std::filesystem::path& path,
                                       std::chrono::milliseconds bound) {
  return WaitUntil(
      path.string() + " appearing", [&path] { return std::filesystem::exists(path); }, bound);
}

}  // namespace test_support
