// Listing a directory needs no call of its own on any platform: the standard
// library's iteration serves both.
#include <system_error>

#include "platform/platform.h"

namespace deze::platform {

namespace fs = std::filesystem;

std::vector<std::string> ListRegularFiles(const fs::path& directory) {
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator entries(directory, error);
  if (error == std::errc::no_such_file_or_directory) return names;
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    std::error_code status_error;
    if (entries->is_regular_file(status_error)) names.push_back(entries->path().filename().string());
  }
  if (error) throw IoError("cannot list " + directory.string() + ": " + error.message());
  return names;
}

}  // namespace deze::platform
