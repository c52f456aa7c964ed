/*
 * Checks the path with stat, then access, and returns the first obstacle found.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/executable_file.h"

namespace platform {

std::optional<std::string> WhyNotExecutable(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links, so a link is judged by its target.
  if (::stat(path.c_str(), &status) != 0) return std::string(std::strerror(errno));
  if (S_ISDIR(status.st_mode)) return std::string("it is a directory");
  if (!S_ISREG(status.st_mode)) return std::string("it is not a regular file");
  // Search permission on a directory also satisfies X_OK, so the file type is settled first.
  if (::access(path.c_str(), X_OK) != 0) return std::string("it is not executable");
  return std::nullopt;
}

}  // namespace platform
