// Where the golden files lie, fixed when the suite is built. Alone in its file
// so that a build of the suite can compile it with another directory.
#include "frame/golden.h"
#include "frame/suite_folder.h"

namespace frame {

// The directory in the platform's own form (on Windows, backslashes; the
// build may give it with slashes), and from UTF-8 whatever the platform's
// code page.
std::filesystem::path GoldenDirectory() {
  return FromSuiteFolder(std::filesystem::path(u8"" RZ_GOLDEN_DIRECTORY)).make_preferred();
}

}  // namespace frame
