/*
 * Makes a directory under a fresh name in the constructor and deletes the whole tree in the
 * destructor. A name joins the given one, a clock stamp and a counter shared by the process, so
 * two objects made at the same clock reading still differ.
 */
#include "scratch_directory.h"

#include <atomic>
#include <chrono>
#include <string>
#include <system_error>

namespace test_support {

ScratchDirectory::ScratchDirectory(std::string_view name)
    : ScratchDirectory(name, std::filesystem::temp_directory_path()) {}

ScratchDirectory::ScratchDirectory(std::string_view name, const std::filesystem::path& parent) {
  static std::atomic<unsigned> made{0};
  // Another process may take a name first: create_directory says whether
  // this call made it.
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (;;) {
    path_ =
        parent / (std::string(name) + "_" + std::to_string(stamp) + "_" + std::to_string(made++));
    // False means that a directory of this name was there already, so the next turn tries a new
    // counter value; other errors throw and so end the loop.
    if (std::filesystem::create_directory(path_)) return;
  }
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // A test may have taken away its own rights to the directory, and without them its entries could
  // not be removed. Errors are ignored in both steps because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace test_support
